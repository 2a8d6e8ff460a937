#!/usr/bin/python3
"""The browser page's figures, measured in headless Chromium on this machine: the size of the
.wasm (raw and gzipped) and of the second module's (the further formats), the first start screen
after navigation, and each effect from its command to the picture on screen (the benchmark page,
bench.html, does the timing); then the time to open the photo made 12 MP as a JPEG, a PNG, a
HEIC and an AVIF, in the page (the first open of a further format loads the second module; the
second open is without) and in zenvari-batch --effect none. Build the page and the desktop
build's zenvari-batch first (tools/web.sh --build; build/app/zenvari-batch); the HEIC and the
AVIF are made with heif-enc (tools/setup.sh bench).

  bench/web_figures.py [PHOTO]     (default: the wood photo in ../shared/photos)"""
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'web'))
from browser_test import serve  # noqa: E402
from devtools import Browser  # noqa: E402

PAGE = os.path.join(ROOT, 'build-web', 'page')
BATCH = os.path.join(ROOT, 'build', 'app', 'zenvari-batch')
DEFAULT_PHOTO = os.path.join(ROOT, '..', 'shared', 'photos', 'photo_wood_2560x1920_base422_exifonly.jpg')


def choose_on_bench_page(browser, server, picture):
    """Loads the benchmark page and gives `picture` to its file input."""
    browser.call('Page.navigate', url='http://127.0.0.1:%d/bench.html' % server.server_address[1])
    browser.wait_for("document.readyState === 'complete' && 'benchFigures' in window", 'the benchmark page')
    node = browser.call('DOM.describeNode', objectId=browser.call(
        'Runtime.evaluate', expression='document.getElementById("photo")')['result']['objectId'])['node']
    browser.call('DOM.setFileInputFiles', files=[picture], backendNodeId=node['backendNodeId'])


def open_in_page(server, folder, picture):
    """Milliseconds of the page's first and second open of `picture` (a fresh browser)."""
    browser = Browser(os.path.join(folder, 'profile-' + os.path.basename(picture)))
    try:
        choose_on_bench_page(browser, server, picture)
        browser.wait_for('(() => { const p = document.getElementById("page").contentWindow.zenvariPage;'
                         ' return !!p && p.status.waiting; })()', 'the page')
        return browser.evaluate(
            '(async () => { const w = document.getElementById("page").contentWindow, times = [];'
            ' const file = document.getElementById("photo").files[0];'
            ' for (let i = 0; i < 2; ++i) { const t = w.performance.now(); await w.zenvariPage.open(file);'
            ' times.push(w.performance.now() - t); } return times; })()')
    finally:
        browser.close()


def open_in_batch(folder, picture):
    """Milliseconds of zenvari-batch --effect none on `picture` (the median of three runs)."""
    times = []
    for _ in range(3):
        started = time.monotonic()
        subprocess.run([BATCH, '--effect', 'none', picture, '-o', os.path.join(folder, 'frame.bmp')], check=True)
        times.append((time.monotonic() - started) * 1000)
    return sorted(times)[1]


def open_figures(server, folder, photo):
    if not os.path.isfile(BATCH) or not shutil.which('heif-enc'):
        print('open times left out: they need %s and heif-enc' % BATCH)
        return
    # The photo at 4000 x 3000 (12 MP), as a JPEG, a PNG, a HEIC and an AVIF.
    jpeg, png, heic, avif = (os.path.join(folder, 'photo-12mp.' + kind) for kind in ('jpg', 'png', 'heic', 'avif'))
    subprocess.run([BATCH, '--effect', 'none', '--output-size', '4000x3000', photo, '-o', jpeg], check=True)
    subprocess.run([BATCH, '--effect', 'none', '--output-size', 'original', jpeg, '-o', png], check=True)
    subprocess.run(['heif-enc', '-q', '90', png, '-o', heic], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(['heif-enc', '-A', '-q', '90', png, '-o', avif], check=True, stdout=subprocess.DEVNULL)
    for picture in (jpeg, png, heic, avif):
        first, second = open_in_page(server, folder, picture)
        print('open %-45s page %8.1f ms (then %8.1f ms), zenvari-batch %8.1f ms'
              % (os.path.basename(picture), first, second, open_in_batch(folder, picture)))


def main():
    photo = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_PHOTO)
    if not os.path.isfile(photo):
        sys.exit('no photo at %s: name one (bench/web_figures.py PHOTO)' % photo)
    for name in ('zenvari.wasm', 'zenvari-formats.wasm'):
        wasm = open(os.path.join(PAGE, name), 'rb').read()
        print('%s: %d bytes, %d gzipped (level 9)' % (name, len(wasm), len(gzip.compress(wasm, 9))))
    server = serve(PAGE)
    with tempfile.TemporaryDirectory(prefix='zenvari-figures-', ignore_cleanup_errors=True) as folder:
        browser = Browser(folder)
        try:
            choose_on_bench_page(browser, server, photo)
            browser.evaluate('document.getElementById("run").click()')
            browser.wait_for('window.benchDone', 'the effects')
            for what, milliseconds in browser.evaluate('Object.entries(window.benchFigures)'):
                print('%-50s %8.1f ms' % (what, milliseconds))
        finally:
            browser.close()
        try:
            open_figures(server, folder, photo)
        finally:
            server.shutdown()


if __name__ == '__main__':
    main()
