// The page's half of the browser host (platform/web/web_host.cpp is the other): it presents the
// surface on the canvas, turns pointer events, keys and dropped files into the program's input,
// and shows the menu bar, pop-up menus, dialogs, message boxes and file choosers as HTML. Each
// call the engine waits on returns a promise; the engine sleeps until it resolves.
'use strict';

(function () {
const WIDTH = 240, HEIGHT = 320;
const OPEN_FOLDER = '/open', SAVE_FOLDER = '/save';
// What the engine reads from nextInput, as web_host.cpp names them.
const STYLUS_DOWN = 1, STYLUS_UP = 2, COMMAND = 3, DROPPED_FILE = 4, LEAVE_FULL_SCREEN = 5;
// The desktop's keys and the image buttons' names, by command.
const OPEN = 40005, SAVE = 40010, SAVE_FULL_SIZE = 40017, FULL_SCREEN = 40009, ZOOM_OUT = 230, ZOOM_IN = 231, TURN_BACKWARD = 232,
      TURN_FORWARD = 233;
const BUTTON_NAMES = {
  [FULL_SCREEN]: 'Full screen (F11)', [ZOOM_OUT]: 'Zoom out (Ctrl+-)', [ZOOM_IN]: 'Zoom in (Ctrl++)',
  [TURN_BACKWARD]: 'Turn backward (Ctrl+Shift+R)', [TURN_FORWARD]: 'Turn forward (Ctrl+R)',
};
const MF_GRAYED = 1, MF_POPUP = 0x10, MF_SEPARATOR = 0x800;
const BUTTON_IMAGE_SIZE = 16;

const frame = document.getElementById('frame');
const stage = document.getElementById('stage');
const canvas = document.getElementById('screen');
const menubar = document.getElementById('menubar');
const context = canvas.getContext('2d');

const inputs = [];        // queued for the engine: {kind, a, b, name}
let waiters = [];         // resolved the next time the engine waits for input
let wake = null;          // resolves the engine's wait for input
let scale = 1;            // CSS pixels per surface pixel
let menuBarWanted = false;
let fullScreenOn = false;
let openModals = 0;       // pop-up menus, dialogs and file choosers open: taps, keys, drops and the
                          // menu bar are theirs, not the program's
const ignoredPointers = new Set();  // pointers whose press belonged to a pop-up menu
const pressedPointers = new Set();
let lastInputName = '';
const handedOver = new Set();  // files the engine has taken from the queue but may not have opened yet
let dropDownMenus = [];   // the menu bar's drop-downs: {button, list}

// What tests and the benchmark page read: whether the engine waits for input with nothing
// queued, how often it has started waiting, and when the first screen appeared.
const status = { waiting: false, waits: 0, firstScreen: null, ended: false };

function queue(kind, a = 0, b = 0, name = '') {
  inputs.push({kind, a, b, name});
  if (wake) {
    const resume = wake;
    wake = null;
    status.waiting = false;
    resume();
  }
}

// ---- The surface and its scale --------------------------------------------------------------

// The largest scale at which the frame and the menu bar fit the window. Where a whole scale of
// at least 2 fits it is taken, so that every frame pixel is the same square block (a desktop
// window); below that the frame fills the room at a fractional scale (a phone), its size rounded
// to whole device pixels. The canvas keeps the frame as its backing store and is stretched
// nearest-neighbour, so the picture stays crisp either way. Below a whole scale the bar spans the
// window, where its buttons wrap least (a phone on its side has room for them in one row).
function scaleThatFits() {
  const ratio = window.devicePixelRatio || 1;
  if (!menubar.hidden) menubar.style.width = window.innerWidth + 'px';
  const barHeight = menubar.hidden ? 0 : menubar.offsetHeight;
  const fit = Math.min(window.innerWidth / WIDTH, Math.max(1, window.innerHeight - barHeight) / HEIGHT);
  if (fit >= 2) return Math.floor(fit);
  return Math.floor(WIDTH * fit * ratio) / ratio / WIDTH;
}

function layout() {
  scale = scaleThatFits();
  canvas.style.width = WIDTH * scale + 'px';
  canvas.style.height = HEIGHT * scale + 'px';
  menubar.style.width = (scale >= 2 ? WIDTH * scale : window.innerWidth) + 'px';
  const coarse = window.matchMedia('(pointer: coarse)').matches;
  for (const icon of menubar.querySelectorAll('canvas')) {
    const size = BUTTON_IMAGE_SIZE * Math.max(coarse ? 2 : 1, Math.floor(scale)) + 'px';
    icon.style.width = icon.style.height = size;
  }
}
// A turned phone, a resized window, the browser's bars coming and going.
window.addEventListener('resize', layout);
window.visualViewport?.addEventListener('resize', layout);
screen.orientation?.addEventListener('change', layout);

function present(heap, pointer) {
  const pixels = new Uint8ClampedArray(heap.buffer, pointer, WIDTH * HEIGHT * 4).slice();
  context.putImageData(new ImageData(pixels, WIDTH, HEIGHT), 0, 0);
  if (status.firstScreen === null) {
    status.firstScreen = performance.now();
    warmUpWhenIdle();
  }
}

// The browser optimises the engine's code only once it has done enough work: once the start
// screen shows, in idle time, the engine decodes and fits a small made-up JPEG (warm_up.cpp), so
// that the first photo opened takes the optimised decoder. It touches none of the program's state.
function warmUpWhenIdle() {
  const warmUp = () => {
    try { Module._zenvariWarmUp(); } catch (failed) { console.warn('the warm-up failed:', failed); }
  };
  if ('requestIdleCallback' in window) requestIdleCallback(warmUp, {timeout: 2000});
  else setTimeout(warmUp, 200);
}

// ---- Input -----------------------------------------------------------------------------------

function surfacePoint(event) {
  const box = canvas.getBoundingClientRect();
  const x = Math.floor((event.clientX - box.left) * WIDTH / box.width);
  const y = Math.floor((event.clientY - box.top) * HEIGHT / box.height);
  return [Math.min(WIDTH - 1, Math.max(0, x)), Math.min(HEIGHT - 1, Math.max(0, y))];
}

canvas.addEventListener('pointerdown', event => {
  if (event.button !== 0) return;
  event.preventDefault();
  if (openModals > 0) { ignoredPointers.add(event.pointerId); return; }
  canvas.setPointerCapture(event.pointerId);
  pressedPointers.add(event.pointerId);
  queue(STYLUS_DOWN, ...surfacePoint(event));
});
function pointerEnded(event) {
  if (!pressedPointers.delete(event.pointerId) || ignoredPointers.delete(event.pointerId)) {
    ignoredPointers.delete(event.pointerId);
    return;
  }
  if (event.type === 'pointerup') queue(STYLUS_UP, ...surfacePoint(event));
}
canvas.addEventListener('pointerup', pointerEnded);
canvas.addEventListener('pointercancel', pointerEnded);
canvas.addEventListener('contextmenu', event => event.preventDefault());
// A finger's tap is taken through its pointer events alone. Left to itself the browser would
// follow it with a click where the finger was, and a pop-up menu the tap has just opened there
// would take that click as a choice.
canvas.addEventListener('touchstart', event => event.preventDefault(), {passive: false});

function keyCommand(event) {
  const ctrl = event.ctrlKey || event.metaKey;
  const key = event.key.toLowerCase();
  if (event.key === 'F11') return FULL_SCREEN;
  if (!ctrl || event.altKey) return 0;
  if (key === 'o' && !event.shiftKey) return OPEN;
  if (key === 's') return event.shiftKey ? SAVE_FULL_SIZE : SAVE;
  if (key === '-' || key === '_') return ZOOM_OUT;
  if (key === '+' || key === '=') return ZOOM_IN;
  if (key === 'r') return event.shiftKey ? TURN_BACKWARD : TURN_FORWARD;
  return 0;
}
window.addEventListener('keydown', event => {
  if (event.defaultPrevented) return;
  if (event.key === 'Escape' && fullScreenOn && openModals === 0) {
    event.preventDefault();
    queue(LEAVE_FULL_SCREEN);
    return;
  }
  const command = keyCommand(event);
  if (command === 0) return;
  event.preventDefault();  // the browser's own meaning of the key, only while the page has focus
  // While a menu, dialog or chooser is open the program's keys do nothing: a second Open would
  // ask for a chooser after this one closes, without the user's gesture the browser requires.
  if (openModals > 0) return;
  if (command === FULL_SCREEN && fullScreenOn) queue(LEAVE_FULL_SCREEN);
  else queue(COMMAND, command);
});

// A command from the menu bar; none while a menu, dialog or chooser is open, as for the keys.
function menuCommand(command) {
  closeDropDowns();
  if (openModals === 0) queue(COMMAND, command);
}

// Dropped files open as the desktop's do; the first of them is the one opened. While a menu,
// dialog or chooser is open a drop is refused: nothing is taken, and the folder of opened files is
// left as it is. The browser never opens a dropped file in place of the page.
window.addEventListener('dragover', event => {
  event.preventDefault();
  event.dataTransfer.dropEffect = openModals > 0 ? 'none' : 'copy';
});
window.addEventListener('drop', async event => {
  event.preventDefault();
  const file = event.dataTransfer.files[0];
  if (!file || openModals > 0) return;
  const bytes = await bytesOf(file);
  if (openModals === 0) queue(DROPPED_FILE, 0, 0, storeFile(file.name, bytes));  // none opened meanwhile
});

// ---- Files -----------------------------------------------------------------------------------

function fileSystem() { return Module.FS; }

// Empties a folder of the in-memory file system but for the dropped files the engine has yet to
// open: those still queued, and those it has taken (it has opened them once it waits again).
function emptyFolder(folder) {
  const fs = fileSystem();
  try { fs.mkdir(folder); } catch (exists) { /* made by an earlier file */ }
  const pending = new Set([...handedOver, ...inputs.map(input => input.name)]);
  for (const name of fs.readdir(folder))
    if (name !== '.' && name !== '..' && !pending.has(folder + '/' + name)) fs.unlink(folder + '/' + name);
}

// A file's bytes as the program reads them: a JPEG or BMP as it is, any other file as a BMP of the
// same upright picture made by formats.js (loaded on first need), or as it is when that cannot
// read it either (the program then refuses it as it refuses any file it cannot read).
async function bytesOf(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  const jpeg = bytes[0] === 0xFF && bytes[1] === 0xD8 && bytes[2] === 0xFF;
  const bmp = bytes[0] === 0x42 && bytes[1] === 0x4D;
  if (jpeg || bmp || bytes.length === 0) return bytes;
  document.body.classList.add('busy');
  const note = showOpening();
  try {
    if (!window.zenvariFormats) await loadScript('formats.js');
    await afterNextPaint();
    return (await window.zenvariFormats.toBmp(bytes)) || bytes;
  } catch (failed) {
    console.warn('the further formats are unavailable:', failed);
    return bytes;
  } finally {
    note.remove();
    document.body.classList.remove('busy');
  }
}

// Reading a large photo of a further format takes a second or two, mostly in one call that holds
// the page's thread, and a phone shows no busy cursor. So a note is put up at once, made visible
// only past half a second by a CSS animation (page.css), which the browser's compositor runs even
// while the thread is held: a quick read never shows it.
function showOpening() {
  const note = document.createElement('div');
  note.id = 'opening';
  note.setAttribute('role', 'status');
  note.textContent = 'Opening...';
  document.body.append(note);
  return note;
}

// Resolves once the browser has drawn the page's changes, so that the note's animation runs
// before the thread is held; at the latest shortly after, where nothing is drawn (a hidden tab).
function afterNextPaint() {
  return new Promise(resolve => {
    requestAnimationFrame(() => setTimeout(resolve, 0));
    setTimeout(resolve, 100);
  });
}

function loadScript(source) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = source;
    script.onload = resolve;
    script.onerror = () => reject(new Error(source + ' could not be loaded'));
    document.head.append(script);
  });
}

// The files the program still reads from: the photo on screen and Tweeny's second picture, which
// Save Full Size opens again.
function filesInUse() {
  const names = Module._zenvariFilesInUse ? Module.UTF8ToString(Module._zenvariFilesInUse()) : '';
  return names.split('\n').filter(name => name);
}

// Removes the stored files, each in a folder of its own, but for those still waiting to be
// opened and those the program still reads from.
function clearOpenFolder() {
  const fs = fileSystem();
  try { fs.mkdir(OPEN_FOLDER); } catch (exists) { /* made by an earlier file */ }
  const kept = new Set([...handedOver, ...inputs.map(input => input.name), ...filesInUse()]);
  for (const entry of fs.readdir(OPEN_FOLDER)) {
    if (entry === '.' || entry === '..') continue;
    const folder = OPEN_FOLDER + '/' + entry;
    const names = fs.readdir(folder).filter(name => name !== '.' && name !== '..');
    if (names.some(name => kept.has(folder + '/' + name))) continue;
    for (const name of names) fs.unlink(folder + '/' + name);
    fs.rmdir(folder);
  }
}

// A chosen or dropped file goes into the in-memory file system, where the engine opens it by
// name, in a folder of its own so that a later file of the same name never replaces it.
let storedFiles = 0;
function storeFile(name, bytes) {
  clearOpenFolder();
  const folder = OPEN_FOLDER + '/' + ++storedFiles;
  fileSystem().mkdir(folder);
  const path = folder + '/' + (name.replace(/\//g, '_') || 'picture');
  fileSystem().writeFile(path, bytes, {canOwn: true});  // the bytes are a fresh copy: kept, not copied again
  return path;
}

// The browser's file chooser. Without a user's gesture just before, the browser shows none and
// tells nothing, so the engine would wait for ever: such an Open ends as a cancelled one.
// `accept`: the extensions and MIME types of the formats the engine reads, from the engine.
function chooseFile(accept) {
  if (navigator.userActivation && !navigator.userActivation.isActive) return Promise.resolve(null);
  return new Promise(resolve => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = accept;
    input.hidden = true;
    document.body.append(input);
    let settled = false;
    const finish = file => {
      if (settled) return;
      settled = true;
      window.removeEventListener('focus', regainedFocus);
      input.remove();
      resolve(file);
    };
    // A chooser closed without a file: the browser's cancel event, or (where there is none) the
    // window getting its focus back with no file chosen.
    const regainedFocus = () => setTimeout(() => { if (input.files.length === 0) finish(null); }, 1000);
    input.addEventListener('change', () => finish(input.files[0] || null));
    input.addEventListener('cancel', () => finish(null));
    setTimeout(() => window.addEventListener('focus', regainedFocus), 0);
    input.click();
  });
}

// A modal window from the chooser's opening until the chosen file is stored.
async function openFile(accept) {
  closeDropDowns();
  ++openModals;
  try {
    const file = await chooseFile(accept);
    return file ? storeFile(file.name, await bytesOf(file)) : null;
  } finally {
    --openModals;
  }
}

// The MIME type of a saved picture, by its extension (the program chose the format by the name).
const SAVED_TYPES = {
  '.jpg': 'image/jpeg', '.jpeg': 'image/jpeg', '.jpe': 'image/jpeg', '.jfif': 'image/jpeg', '.bmp': 'image/bmp',
  '.dib': 'image/bmp', '.png': 'image/png', '.webp': 'image/webp', '.gif': 'image/gif', '.tif': 'image/tiff',
  '.tiff': 'image/tiff', '.heic': 'image/heic', '.heif': 'image/heif', '.avif': 'image/avif',
};
function savedTypeOf(name) {
  const dot = name.lastIndexOf('.');
  return (dot > 0 && SAVED_TYPES[name.slice(dot).toLowerCase()]) || 'application/octet-stream';
}

// Whether the browser can hand a picture of this name to another app (a phone's share sheet).
function canShareFile(name) {
  try {
    return !!navigator.canShare && !!navigator.share &&
           navigator.canShare({files: [new File([new Uint8Array(0)], name, {type: savedTypeOf(name)})]});
  } catch (refused) {
    return false;
  }
}

let shareNextSave = false;  // the Save dialog's Share button was the one pressed

function download(name, bytes) {
  // No type of its own: the program chose the format by the name, and the name goes with it.
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes]));
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// The share sheet needs a user's gesture just before. The Share button's press is one unless the
// program took long over the picture; then a dialog asks for another press. A share the user
// cancels ends there; one the browser refuses becomes a download, so the picture is never lost.
async function share(name, bytes) {
  const file = new File([bytes], name, {type: savedTypeOf(name)});
  if (navigator.userActivation && !navigator.userActivation.isActive) {
    const answer = await showDialog('Share', (box, form) => {
      addText(box, name);
      const button = addButton(form, 'Share', 'share');
      addButton(form, 'Cancel', 'cancel');
      return button;
    });
    if (answer !== 'share') return;
  }
  try {
    await navigator.share({files: [file]});
  } catch (failed) {
    if (failed.name !== 'AbortError') download(name, bytes);
  }
}

// Hands the picture the last Save wrote to the browser, shared or downloaded under its own name.
function deliverDownloads() {
  const fs = fileSystem();
  let names;
  try { names = fs.readdir(SAVE_FOLDER); } catch (none) { return; }
  for (const name of names) {
    if (name === '.' || name === '..' || name.endsWith('.part')) continue;
    const path = SAVE_FOLDER + '/' + name;
    const bytes = fs.readFile(path);
    fs.unlink(path);
    if (shareNextSave && canShareFile(name)) share(name, bytes);
    else download(name, bytes);
  }
  shareNextSave = false;
}

// ---- Menus -----------------------------------------------------------------------------------

// "&Negative": the text without '&', the letter after it underlined and kept as the mnemonic.
function labelOf(text, element) {
  let mnemonic = '';
  for (let i = 0; i < text.length; ++i) {
    if (text[i] === '&' && i + 1 < text.length) {
      ++i;
      if (text[i] !== '&' && !mnemonic) {
        mnemonic = text[i].toLowerCase();
        const underlined = document.createElement('u');
        underlined.textContent = text[i];
        element.append(underlined);
        continue;
      }
    }
    element.append(text[i]);
  }
  return mnemonic;
}

function parseMenu(description) {
  return description.split('\n').filter(line => line).map(line => {
    const [depth, id, flags, ...text] = line.split('\t');
    return {depth: +depth, id: +id, flags: +flags, text: text.join('\t')};
  });
}

// Builds a role="menu" list; `choose(id)` runs for an enabled item. Arrow keys move, Enter
// chooses, a mnemonic chooses its item, Escape calls `dismiss`.
function buildMenu(items, choose, dismiss) {
  const list = document.createElement('div');
  list.setAttribute('role', 'menu');
  const entries = [];
  for (const item of items) {
    if (item.flags & MF_SEPARATOR) {
      const line = document.createElement('div');
      line.setAttribute('role', 'separator');
      list.append(line);
      continue;
    }
    const entry = document.createElement('div');
    entry.setAttribute('role', 'menuitem');
    entry.tabIndex = -1;
    entry.style.paddingLeft = 12 + 12 * item.depth + 'px';
    entry.dataset.command = item.id;
    entry.mnemonic = labelOf(item.text, entry);
    const enabled = !(item.flags & (MF_GRAYED | MF_POPUP));
    if (item.flags & MF_GRAYED) entry.setAttribute('aria-disabled', 'true');
    if (enabled) {
      entry.addEventListener('click', event => { event.stopPropagation(); choose(item.id); });
      entries.push(entry);
    }
    entry.addEventListener('pointerdown', event => event.stopPropagation());
    entry.addEventListener('pointerenter', () => entry.focus());
    list.append(entry);
  }
  list.addEventListener('keydown', event => {
    const at = entries.indexOf(document.activeElement);
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      const step = event.key === 'ArrowDown' ? 1 : entries.length - 1;
      if (entries.length) entries[(at < 0 ? (step === 1 ? 0 : entries.length - 1) : (at + step) % entries.length)].focus();
    } else if (event.key === 'Enter' || event.key === ' ') {
      if (at >= 0) entries[at].click();
    } else if (event.key === 'Escape' || event.key === 'Tab') {
      dismiss();
    } else {
      const match = entries.find(entry => entry.mnemonic === event.key.toLowerCase());
      if (match) match.click();
      else return;
    }
    event.preventDefault();
    event.stopPropagation();
  });
  list.addEventListener('pointerdown', event => event.stopPropagation());
  return list;
}

// A pop-up menu with its top-left corner at a client position of the surface. The press that
// opened it (a pointer still down on the canvas) chooses nothing and taps nothing.
function popupMenu(description, x, y) {
  for (const pointer of pressedPointers) ignoredPointers.add(pointer);
  closeDropDowns();
  return new Promise(resolve => {
    let list;
    const finish = id => {
      document.removeEventListener('pointerdown', outside, true);
      list.remove();
      --openModals;
      resolve(id);
    };
    // A press outside dismisses the menu and is the menu's: it taps nothing and presses no button.
    const outside = event => {
      if (list.contains(event.target)) return;
      event.stopPropagation();
      event.preventDefault();
      if (event.target === canvas) ignoredPointers.add(event.pointerId);
      finish(0);
    };
    list = buildMenu(parseMenu(description).filter(item => !(item.flags & MF_POPUP)), finish, () => finish(0));
    list.style.left = Math.round(x * scale) + 'px';
    list.style.top = Math.round(y * scale) + 'px';
    ++openModals;
    stage.append(list);
    // Keep it on the screen, as the device's menus did near the edges.
    const room = stage.getBoundingClientRect();
    const box = list.getBoundingClientRect();
    if (box.right > window.innerWidth) list.style.left = Math.max(0, window.innerWidth - room.left - box.width) + 'px';
    if (box.bottom > window.innerHeight) list.style.top = Math.max(0, window.innerHeight - room.top - box.height) + 'px';
    document.addEventListener('pointerdown', outside, true);
    list.tabIndex = -1;
    list.focus();
  });
}

// A drop-down opens upward from the bar; one taller than the room above scrolls, and one that
// would pass the screen's right edge moves left.
function keepOnScreen(list) {
  list.style.left = '';
  list.style.maxHeight = Math.max(0, list.parentNode.getBoundingClientRect().top) + 'px';
  const box = list.getBoundingClientRect();
  const slotLeft = list.parentNode.getBoundingClientRect().left;
  if (box.right > window.innerWidth) list.style.left = Math.max(-slotLeft, window.innerWidth - box.right) + 'px';
}

function closeDropDowns(except) {
  for (const {button, list} of dropDownMenus) {
    if (button === except) continue;
    button.setAttribute('aria-expanded', 'false');
    list.hidden = true;
  }
}
document.addEventListener('pointerdown', event => { if (!menubar.contains(event.target)) closeDropDowns(); });

function menuBar(buttonsText, heap, stripPointer, stripWidth, stripHeight, background) {
  menubar.replaceChildren();
  dropDownMenus = [];
  dropDownsShown = null;
  menubar.style.background = `rgb(${background & 255}, ${(background >> 8) & 255}, ${(background >> 16) & 255})`;
  const strip = document.createElement('canvas');
  strip.width = Math.max(1, stripWidth);
  strip.height = Math.max(1, stripHeight);
  if (stripWidth > 0) {
    const pixels = new Uint8ClampedArray(heap.buffer, stripPointer, stripWidth * stripHeight * 4).slice();
    strip.getContext('2d').putImageData(new ImageData(pixels, stripWidth, stripHeight), 0, 0);
  }
  for (const line of buttonsText.split('\n').filter(l => l)) {
    const [image, command, ...label] = line.split('\t');
    const slot = document.createElement('div');
    slot.className = +image < 0 ? 'slot' : 'slot image';
    const button = document.createElement('button');
    button.type = 'button';
    button.setAttribute('role', 'menuitem');
    if (+image < 0) {
      button.textContent = label.join('\t');
      button.setAttribute('aria-haspopup', 'menu');
      button.setAttribute('aria-expanded', 'false');
      const dropDown = {button, list: document.createElement('div'), slot};
      dropDown.list.hidden = true;
      dropDownMenus.push(dropDown);
      button.addEventListener('click', () => {
        const open = dropDown.list.hidden;
        closeDropDowns();
        dropDown.list.hidden = !open;
        button.setAttribute('aria-expanded', String(open));
        if (open) keepOnScreen(dropDown.list);
        if (open) dropDown.list.querySelector('[role="menuitem"]:not([aria-disabled])')?.focus();
      });
    } else {
      const name = BUTTON_NAMES[+command] || '';
      button.setAttribute('aria-label', name);
      button.title = name;
      const icon = document.createElement('canvas');
      icon.width = icon.height = BUTTON_IMAGE_SIZE;
      icon.getContext('2d').drawImage(strip, +image * BUTTON_IMAGE_SIZE, 0, BUTTON_IMAGE_SIZE, BUTTON_IMAGE_SIZE,
                                      0, 0, BUTTON_IMAGE_SIZE, BUTTON_IMAGE_SIZE);
      button.append(icon);
      button.addEventListener('click', () => menuCommand(+command));
    }
    slot.append(button);
    menubar.append(slot);
  }
  layout();
}

// The drop-down menus' items, rebuilt whenever the program changes a menu (items grayed or not).
let dropDownsShown = null;  // the description the drop-downs were last built from
function dropDowns(description) {
  if (description === dropDownsShown) return;  // the program repeats it after many commands
  dropDownsShown = description;
  const menus = description.split('\f');
  dropDownMenus.forEach((dropDown, i) => {
    const wasOpen = !dropDown.list.hidden;
    const list = buildMenu(parseMenu(menus[i] || '').filter(item => !(item.flags & MF_POPUP)),
                           menuCommand,
                           () => { closeDropDowns(); dropDown.button.focus(); });
    list.hidden = !wasOpen;
    dropDown.list.replaceWith(list);
    if (!dropDown.list.parentNode) dropDown.slot.append(list);
    dropDown.list = list;
    if (wasOpen) keepOnScreen(list);
  });
}

// ---- Dialogs ---------------------------------------------------------------------------------

// A modal <dialog> with a caption, the text and the given form content; resolves with the
// button's value, or '' when Escape closed it.
function showDialog(caption, build, role = 'dialog') {
  closeDropDowns();
  return new Promise(resolve => {
    const box = document.createElement('dialog');
    box.setAttribute('role', role);
    const title = document.createElement('h2');
    title.textContent = caption;
    title.id = 'dialog-caption-' + Math.random().toString(36).slice(2);
    box.setAttribute('aria-labelledby', title.id);
    const form = document.createElement('form');
    form.method = 'dialog';
    box.append(title);
    const focus = build(box, form);
    box.append(form);
    box.addEventListener('close', () => {
      box.remove();
      --openModals;
      resolve(box.returnValue);
    });
    ++openModals;
    document.body.append(box);
    box.showModal();
    (focus || form.querySelector('button'))?.focus();
  });
}

function addButton(form, text, value) {
  const button = document.createElement('button');
  button.value = value;
  button.textContent = text;
  form.append(button);
  return button;
}

function addText(box, text) {
  const paragraph = document.createElement('p');
  paragraph.textContent = text;
  box.append(paragraph);
}

// A message box has only OK: Escape is OK too (1). A dialog's OK is IDOK (1), Escape IDCANCEL (2).
async function messageBox(text, caption) {
  await showDialog(caption, (box, form) => { addText(box, text); addButton(form, 'OK', 'ok'); }, 'alertdialog');
  return 1;
}

async function dialog(caption, text) {
  const answer = await showDialog(caption, (box, form) => { addText(box, text); addButton(form, 'OK', 'ok'); });
  return answer === 'ok' ? 1 : 2;
}

// Save: the name the program suggests and the type (the program's filters, one "label\tpatterns"
// line each, JPEG first). A name whose extension is one of a type's is written in that type
// whatever is selected, so that type is shown selected; choosing another type changes such an
// extension, or adds one to a name without, as the desktop's dialog does. A name with another
// extension is left as typed: the program adds the selected type's. Enter saves.
async function saveFile(filterLines, suggested) {
  const types = filterLines.split('\n').filter(l => l).map(line => {
    const [label, patterns = ''] = line.split('\t');
    return {label, extensions: patterns.split(';').map(p => p.replace(/^\*/, '').toLowerCase()).filter(e => e)};
  });
  let nameField, typeField;
  const extensionOf = name => { const dot = name.lastIndexOf('.'); return dot > 0 ? name.slice(dot).toLowerCase() : ''; };
  const typeOfName = name => types.findIndex(type => type.extensions.includes(extensionOf(name)));
  const answer = await showDialog('Save As', (box, form) => {
    const nameLabel = document.createElement('label');
    nameLabel.append('Name');
    nameField = document.createElement('input');
    nameField.name = 'name';
    nameField.value = suggested.slice(suggested.lastIndexOf('/') + 1);  // the page's folders are its own
    nameField.required = true;
    nameLabel.append(nameField);
    const typeLabel = document.createElement('label');
    typeLabel.append('Type');
    typeField = document.createElement('select');
    typeField.name = 'type';
    types.forEach((type, i) => typeField.add(new Option(type.label, String(i + 1))));
    const suggestedIndex = typeOfName(nameField.value);
    typeField.value = String(suggestedIndex >= 0 ? suggestedIndex + 1 : 1);
    typeField.addEventListener('change', () => {
      const name = nameField.value;
      const extension = types[+typeField.value - 1].extensions[0] || '';
      if (typeOfName(name) >= 0) nameField.value = name.slice(0, name.lastIndexOf('.')) + extension;
      else if (!extensionOf(name)) nameField.value = name + extension;
    });
    typeLabel.append(typeField);
    form.append(nameLabel, typeLabel);
    addButton(form, 'Save', 'save');
    // On a phone a picture is more often shared than kept: Share hands it to another app.
    if (canShareFile(nameField.value || 'picture.jpg')) addButton(form, 'Share', 'share');
    addButton(form, 'Cancel', 'cancel').formNoValidate = true;
    nameField.addEventListener('focus', () => {
      const dot = nameField.value.lastIndexOf('.');
      nameField.setSelectionRange(0, dot > 0 ? dot : nameField.value.length);
    });
    return nameField;
  });
  const name = nameField.value.replace(/\//g, '_');
  if ((answer !== 'save' && answer !== 'share') || !name) return null;
  shareNextSave = answer === 'share';
  emptyFolder(SAVE_FOLDER);
  return {path: SAVE_FOLDER + '/' + name, filterIndex: +typeField.value};
}

// ---- Progress of long work -------------------------------------------------------------------

const PROGRESS_DELAY_MS = 500;  // quicker work shows no progress dialog
let progressWork = null;        // the work reporting now: {started, box, bar, cancelled}

// Long work reports `percent` done. Past about half a second a dialog with a bar and Cancel
// shows; each report then lets the browser draw it and take a click. 0 once cancelled (by Cancel
// or Escape), else 1.
async function progress(text, percent) {
  const work = progressWork ??= {started: performance.now(), box: null, bar: null, cancelled: false};
  if (!work.box && performance.now() - work.started >= PROGRESS_DELAY_MS) {
    showDialog('Zenvari', (box, form) => {
      addText(box, text);
      work.bar = document.createElement('progress');
      work.bar.max = 100;
      box.append(work.bar);
      work.box = box;
      return addButton(form, 'Cancel', 'cancel');
    }).then(() => { work.cancelled = true; });
  }
  if (work.box) {
    work.bar.value = percent;
    await new Promise(resolve => setTimeout(resolve, 0));
  }
  return work.cancelled ? 0 : 1;
}

// The work has ended: its dialog closes. 1 when one was shown.
function progressEnded() {
  const work = progressWork;
  progressWork = null;
  if (!work || !work.box) return 0;
  if (work.box.open) work.box.close();
  return 1;
}

// ---- Full screen -----------------------------------------------------------------------------

// The browser's full screen follows the program's. A request made while the browser is still
// entering or leaving is retried when that change completes (fullscreenchange, below).
function followFullScreen(attempts = 10) {
  // A request the browser turns down while it is still leaving full screen is asked again shortly.
  const retry = () => { if (attempts > 1) setTimeout(() => followFullScreen(attempts - 1), 100); };
  if (fullScreenOn && !document.fullscreenElement) frame.requestFullscreen?.().catch(retry);
  if (!fullScreenOn && document.fullscreenElement) document.exitFullscreen().catch(() => {});
}

function fullScreen(on) {
  fullScreenOn = !!on;
  frame.classList.toggle('full', fullScreenOn);
  menubar.hidden = !menuBarWanted || fullScreenOn;
  followFullScreen();
  layout();
}
document.addEventListener('fullscreenchange', () => {
  // The browser left full screen by itself (its Escape, a gesture): the program leaves it too.
  if (!document.fullscreenElement && fullScreenOn) queue(LEAVE_FULL_SCREEN);
  // The program left while the browser was still entering: leave now.
  else if (document.fullscreenElement && !fullScreenOn) followFullScreen();
  layout();
});

// ---- Photos handed over by the system ---------------------------------------------------------

let engineStarted;
const engineWaiting = new Promise(resolve => { engineStarted = resolve; });

// A photo shared to the installed app or opened with it opens as a dropped one would, once the
// engine waits for its first input; while a menu, dialog or chooser is open it is refused, as a
// drop is.
async function openHandedOver(file) {
  await engineWaiting;
  const bytes = await bytesOf(file);
  if (openModals === 0) queue(DROPPED_FILE, 0, 0, storeFile(file.name || 'picture', bytes));
}

// The service worker keeps a shared photo in a cache of its own and opens the page at
// "?shared"; the photo is taken from there once, and the address loses its query so that a
// reload does not open it again.
const SHARED_CACHE = 'zenvari-shared', SHARED_PHOTO = 'shared-photo';
async function openSharedPhoto() {
  if (!new URLSearchParams(location.search).has('shared') || !window.caches) return;
  history.replaceState(null, '', location.pathname);
  const cache = await caches.open(SHARED_CACHE);
  const response = await cache.match(SHARED_PHOTO);
  await caches.delete(SHARED_CACHE);
  if (!response) return;
  const name = decodeURIComponent(response.headers.get('X-Zenvari-Name') || 'picture');
  openHandedOver(new File([await response.blob()], name, {type: response.headers.get('Content-Type') || ''}));
}
openSharedPhoto().catch(error => console.warn('the shared photo could not be read:', error));

// A file opened with the installed app from the system's file manager.
if ('launchQueue' in window) {
  window.launchQueue.setConsumer(async parameters => {
    const handle = parameters.files && parameters.files[0];
    if (handle) openHandedOver(await handle.getFile());
  });
}

// ---- The engine's side -----------------------------------------------------------------------

const host = {
  status,
  waitForInput() {
    engineStarted();
    deliverDownloads();
    if (inputs.length) return Promise.resolve();
    handedOver.clear();  // the engine's queue is empty: every file it took is open
    clearOpenFolder();   // and those it no longer reads from can go
    ++status.waits;
    status.waiting = true;
    const done = waiters;
    waiters = [];
    done.forEach(resolve => resolve());
    return new Promise(resolve => { wake = resolve; });
  },
  nextInput(heap32, values) {
    const input = inputs.shift();
    if (!input) return 0;
    heap32[values >> 2] = input.kind;
    heap32[(values >> 2) + 1] = input.a;
    heap32[(values >> 2) + 2] = input.b;
    lastInputName = input.name;
    if (input.name) handedOver.add(input.name);
    return input.kind;
  },
  inputName() { return lastInputName; },
  takeString(text) {
    if (text === null || text === undefined) return 0;
    const size = Module.lengthBytesUTF8(text) + 1;
    const pointer = Module._malloc(size);
    Module.stringToUTF8(text, pointer, size);
    return pointer;
  },
  // For the benchmark page: a command, or a file opened as a dropped one, as a user gives them;
  // resolves once the engine has handled it and waits again.
  run(command) {
    const handled = new Promise(resolve => waiters.push(resolve));
    queue(COMMAND, command);
    return handled;
  },
  async open(file) {
    const path = storeFile(file.name, await bytesOf(file));
    const handled = new Promise(resolve => waiters.push(resolve));
    queue(DROPPED_FILE, 0, 0, path);
    return handled;
  },
  present, messageBox, dialog, popupMenu, openFile, saveFile, menuBar, dropDowns, fullScreen, progress, progressEnded,
  sleep(milliseconds) { return new Promise(resolve => setTimeout(resolve, milliseconds)); },
  cursor(wait) { document.body.classList.toggle('busy', !!wait); },
  menuBarShown(shown) {
    menuBarWanted = !!shown;
    menubar.hidden = !menuBarWanted || fullScreenOn;
    layout();
  },
  windowShown(shown) { stage.hidden = !shown; layout(); },
  ended() {
    status.ended = true;
    stage.hidden = menubar.hidden = true;
    document.getElementById('ended').hidden = false;
  },
};

window.Module = {
  zenvari: host,
  print: text => console.log(text),
  printErr: text => console.error(text),
  onAbort: what => { console.error('Zenvari stopped:', what); host.ended(); },
};
host.loadScript = loadScript;  // formats.js loads its module with it
window.zenvariPage = host;

if ('serviceWorker' in navigator && location.protocol !== 'file:')
  navigator.serviceWorker.register('sw.js').catch(error => console.warn('offline copy unavailable:', error));
layout();
})();
