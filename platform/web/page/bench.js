// The benchmark page: how soon the first start screen shows, and how long each effect takes from
// its command to the picture on screen. window.benchFigures holds the figures; benchDone is set
// when a run has finished.
'use strict';
(function () {
const EFFECTS = ['Negative', 'Tawny', 'Sketch', 'Canvas', 'Gemboss', 'Emboss', 'Outline', 'Olify', 'Rolly-Polly',
                 'Watery', 'Wriggly'];
const RUNS = 5;
const frame = document.getElementById('page');
const table = document.getElementById('figures');
window.benchFigures = {};
window.benchDone = false;

function show(what, milliseconds) {
  window.benchFigures[what] = milliseconds;
  const row = table.insertRow();
  row.insertCell().textContent = what;
  row.insertCell().textContent = milliseconds.toFixed(1);
}

async function until(condition) {
  while (!condition()) await new Promise(resolve => setTimeout(resolve, 10));
}

function page() { return frame.contentWindow.zenvariPage; }

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function firstScreen() {
  await until(() => page() && page().status.firstScreen !== null);
  show('first start screen, from the page\'s navigation', page().status.firstScreen);
}

async function run() {
  const file = document.getElementById('photo').files[0];
  if (!file) return;
  document.getElementById('run').disabled = true;
  await until(() => page() && page().status.waiting);
  const clock = frame.contentWindow.performance;
  let started = clock.now();
  await page().open(file);
  show('open ' + file.name, clock.now() - started);
  const commands = {};
  for (const item of frame.contentDocument.querySelectorAll('#menubar [role="menuitem"][data-command]'))
    commands[item.textContent] = +item.dataset.command;
  for (const effect of EFFECTS) {
    const times = [];
    for (let i = 0; i < RUNS; ++i) {
      started = clock.now();
      await page().run(commands[effect]);
      times.push(clock.now() - started);
    }
    show(effect, median(times));
  }
  window.benchDone = true;
  document.getElementById('run').disabled = false;
}

document.getElementById('run').addEventListener('click', run);
firstScreen();
})();
