#!/usr/bin/python3
"""The browser page's figures, measured in headless Chromium on this machine: the size of the
.wasm (raw and gzipped), the first start screen after navigation, and each effect from its command
to the picture on screen (the benchmark page, bench.html, does the timing). Build the page first
with tools/web.sh --build.

  bench/web_figures.py [PHOTO]     (default: the wood photo in ../shared/photos)"""
import gzip
import os
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'web'))
from browser_test import serve  # noqa: E402
from devtools import Browser  # noqa: E402

PAGE = os.path.join(ROOT, 'build-web', 'page')
DEFAULT_PHOTO = os.path.join(ROOT, '..', 'shared', 'photos', 'photo_wood_2560x1920_base422_exifonly.jpg')


def main():
    photo = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_PHOTO)
    if not os.path.isfile(photo):
        sys.exit('no photo at %s: name one (bench/web_figures.py PHOTO)' % photo)
    wasm = open(os.path.join(PAGE, 'zenvari.wasm'), 'rb').read()
    print('zenvari.wasm: %d bytes, %d gzipped (level 9)' % (len(wasm), len(gzip.compress(wasm, 9))))
    server = serve(PAGE)
    with tempfile.TemporaryDirectory(prefix='zenvari-figures-', ignore_cleanup_errors=True) as folder:
        browser = Browser(folder)
        try:
            browser.call('Page.navigate', url='http://127.0.0.1:%d/bench.html' % server.server_address[1])
            browser.wait_for("document.readyState === 'complete' && 'benchFigures' in window", 'the benchmark page')
            node = browser.call('DOM.describeNode', objectId=browser.call(
                'Runtime.evaluate', expression='document.getElementById("photo")')['result']['objectId'])['node']
            browser.call('DOM.setFileInputFiles', files=[photo], backendNodeId=node['backendNodeId'])
            browser.evaluate('document.getElementById("run").click()')
            browser.wait_for('window.benchDone', 'the effects')
            for what, milliseconds in browser.evaluate('Object.entries(window.benchFigures)'):
                print('%-50s %8.1f ms' % (what, milliseconds))
        finally:
            browser.close()
            server.shutdown()


if __name__ == '__main__':
    main()
