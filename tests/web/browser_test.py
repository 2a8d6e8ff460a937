"""The page in a real headless Chromium: every picture it shows and every file it saves equals the
desktop program's, which zenvari-batch gives for the same file. Usage:

  browser_test.py --page DIR --batch ZENVARI_BATCH [--photos DIR] SCENARIO

Each scenario serves the page on a loopback port of its own, in a browser with a profile folder of its
own, and ends with the line "N passed, N failed"."""
import argparse
import base64
import functools
import http.server
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback

from devtools import Browser, BrowserError

WIDTH, HEIGHT = 240, 320
PHOTO = 'photo_wood_2560x1920_base422_exifonly.jpg'
# Gemboss leaves its border as the screen had it, so it comes first, straight after the opened picture
# (as in the batch tool's run); every other effect writes every pixel.
EFFECTS = ['Gemboss', 'Negative', 'Sketch', 'Canvas', 'Olify', 'Wriggly', 'Watery', 'Emboss']


# ---- Pictures -----------------------------------------------------------------------------------

def bmp_rgb(data):
    """The pixels of a 24-bit BMP, red-green-blue, top row first."""
    offset, = struct.unpack_from('<I', data, 10)
    width, height = struct.unpack_from('<ii', data, 18)
    bits, = struct.unpack_from('<H', data, 28)
    assert bits == 24, 'not a 24-bit BMP'
    stride = (width * 3 + 3) // 4 * 4
    rows = []
    for y in range(abs(height)):
        row_at = offset + (abs(height) - 1 - y if height > 0 else y) * stride
        row = data[row_at:row_at + width * 3]
        rgb = bytearray(len(row))
        rgb[0::3], rgb[1::3], rgb[2::3] = row[2::3], row[1::3], row[0::3]
        rows.append(bytes(rgb))
    return b''.join(rows)


def write_test_bmp(path, width=301, height=211):
    """A 24-bit BMP with smooth gradients, edges and a checker: rows need padding, and every effect
    has something to do."""
    stride = (width * 3 + 3) // 4 * 4
    pixels = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            checker = 60 if (x // 17 + y // 13) % 2 else 0
            row += bytes(((x * 255 // width + checker) % 256, (y * 255 // height) % 256,
                          ((x * y) // 97 + (128 if (x - 150) ** 2 + (y - 100) ** 2 < 2500 else 0)) % 256))
        pixels += row + bytes(stride - len(row))
    header = struct.pack('<2sIHHI', b'BM', 54 + len(pixels), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, 'wb') as out:
        out.write(header + info + pixels)


# ---- The page -----------------------------------------------------------------------------------

class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{'.wasm': 'application/wasm', '.js': 'text/javascript',
                             '.webmanifest': 'application/manifest+json'})

    def log_message(self, *args):
        pass

    def send_head(self):
        # Every answer whole: a file the test rewrites within the second it was served would
        # otherwise count as unchanged (Last-Modified is in whole seconds).
        del self.headers['If-Modified-Since']
        return super().send_head()


class QuietServer(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], ConnectionError):  # the browser dropped a fetch it refused
            super().handle_error(request, client_address)


def serve(folder):
    server = QuietServer(('127.0.0.1', 0), functools.partial(QuietHandler, directory=folder))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class Zenvari:
    """The page as a user sees it, driven through the browser."""

    def __init__(self, browser, url):
        self.browser = browser
        browser.call('Page.setInterceptFileChooserDialog', enabled=True)
        browser.call('Page.navigate', url=url)
        # Without a gesture: the page starts as a user finds it, before any click or key.
        browser.wait_for('window.zenvariPage && zenvariPage.status.waiting', 'the start screens', gesture=False)

    def waits(self, gesture=True):
        return self.browser.evaluate('zenvariPage.status.waits', gesture)

    def settle(self, waits_before):
        """Waits until the engine has handled what was sent and waits for input again."""
        self.browser.wait_for('zenvariPage.status.waiting && zenvariPage.status.waits > %d' % waits_before,
                              'the engine to finish')

    def center(self, expression):
        box = self.browser.evaluate('(() => { const e = %s; if (!e) return null; const r = e.getBoundingClientRect();'
                                    ' return [r.left + r.width / 2, r.top + r.height / 2]; })()' % expression)
        if box is None:
            raise BrowserError('nothing on the page for ' + expression)
        return box

    def click(self, expression):
        self.browser.click(*self.center(expression))

    @staticmethod
    def by_text(selector, text):
        return ('[...document.querySelectorAll(%r)].find(e => e.textContent.trim() === %r && e.offsetParent !== null)'
                % (selector, text))

    def menu(self, bar_label, item):
        before = self.waits()
        self.click(self.by_text('#menubar button', bar_label))
        self.click(self.by_text('[role="menu"] [role="menuitem"]', item))
        return before

    def popup_item(self, item, choose=True):
        """Waits for a pop-up menu offering `item`, and chooses it."""
        self.browser.wait_for('!!%s' % self.by_text('#stage [role="menu"] [role="menuitem"]', item), 'pop-up ' + item)
        if choose:
            self.click(self.by_text('#stage [role="menu"] [role="menuitem"]', item))

    def dialog_text(self):
        self.browser.wait_for('!!document.querySelector("dialog[open]")', 'a dialog')
        return self.browser.evaluate('(() => { const d = document.querySelector("dialog[open]");'
                                     ' return [d.querySelector("h2").textContent, d.querySelector("p")?.textContent ?? ""]; })()')

    def press_dialog_button(self, text):
        self.dialog_text()
        self.click(self.by_text('dialog[open] button', text))

    def choose_file(self, path, opened=None):
        """Chooses `path` in the chooser that opens, or in the one `opened` reported."""
        opened = opened or self.browser.wait_event('Page.fileChooserOpened')
        self.browser.call('DOM.setFileInputFiles', files=[path], backendNodeId=opened['backendNodeId'])

    def open_by_chooser(self, path):
        before = self.menu('File', 'Open')
        self.choose_file(path)
        self.settle(before)

    def drop(self, path, settle=True):
        before = self.waits()
        x, y = self.center('document.getElementById("screen")')
        data = {'items': [], 'files': [path], 'dragOperationsMask': 1}
        for kind in ('dragEnter', 'dragOver', 'drop'):
            self.browser.call('Input.dispatchDragEvent', type=kind, x=x, y=y, data=data)
        if settle:
            self.settle(before)

    def next_stop(self, waits_before, gesture=True):
        """Waits until the engine waits for input again, or stops at a chooser or a dialog; says which."""
        stops = ('zenvariPage.status.waiting && zenvariPage.status.waits > %d ? "waiting" :'
                 ' document.querySelector("input[type=file]") ? "chooser" :'
                 ' document.querySelector("dialog[open]") ? "dialog" : ""' % waits_before)
        self.browser.wait_for(stops, 'the engine to stop', gesture)
        return self.browser.evaluate(stops, gesture)

    def reload(self, what):
        """Reloads the page and waits for the new one's start screens (the old page's answers, while
        the browser still shows it, do not count)."""
        self.browser.evaluate('window.beforeReload = true')
        self.browser.call('Page.reload')
        deadline = time.monotonic() + 120
        while True:
            try:
                if self.browser.evaluate('!window.beforeReload && !!window.zenvariPage && zenvariPage.status.waiting', False):
                    return
            except BrowserError:  # between the two pages
                pass
            if time.monotonic() > deadline:
                raise BrowserError('waited in vain for ' + what)
            time.sleep(0.05)

    def opened_files(self):
        """The files in the page's folder of opened files (each in a folder of its own)."""
        return self.browser.evaluate('(() => { const fs = Module.FS, own = n => !/^[.][.]?$/.test(n);'
                                     ' try { return fs.readdir("/open").filter(own).flatMap('
                                     'f => fs.readdir("/open/" + f).filter(own)).sort(); }'
                                     ' catch (none) { return []; } })()')

    def page_point(self, x, y):
        """Where surface point (x, y) is on the page, once the canvas has stopped moving (entering
        or leaving full screen resizes the page a few frames after it is announced)."""
        where = ('new Promise(done => requestAnimationFrame(() => requestAnimationFrame(() => {'
                 ' const r = document.getElementById("screen").getBoundingClientRect();'
                 ' done([r.left, r.top, r.width, r.height]); })))')
        box, before = self.browser.evaluate(where), None
        while box != before:
            time.sleep(0.05)
            box, before = self.browser.evaluate(where), box
        left, top, width, height = box
        return left + (x + 0.5) * width / WIDTH, top + (y + 0.5) * height / HEIGHT

    def tap(self, x, y):
        self.browser.click(*self.page_point(x, y))

    def touch(self, expression):
        self.browser.touch(*self.center(expression))

    def screen_rgb(self):
        rgba = self.browser.base64_of(
            '(() => { const d = document.getElementById("screen").getContext("2d").getImageData(0, 0, 240, 320).data;'
            ' let s = ""; for (let i = 0; i < d.length; i += 8192) s += String.fromCharCode(...d.subarray(i, i + 8192));'
            ' return btoa(s); })()')
        rgb = bytearray(WIDTH * HEIGHT * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = rgba[0::4], rgba[1::4], rgba[2::4]
        return bytes(rgb)


# ---- The checks ---------------------------------------------------------------------------------

class Run:
    def __init__(self, args, folder):
        self.args = args
        self.folder = folder
        self.passed = 0
        self.failed = 0
        self.bmp = os.path.join(folder, 'pattern.bmp')
        write_test_bmp(self.bmp)
        # Without '..' in it: the browser refuses such a path for a chosen or dropped file, and the
        # photographs' folder is found beside the project.
        photo = os.path.realpath(os.path.join(args.photos or '', PHOTO))
        if args.photos and os.path.exists(photo):
            self.jpeg = photo
        else:  # no photographs beside the project: a JPEG the batch tool writes will do
            self.jpeg = os.path.join(folder, 'pattern.jpg')
            self.batch(['--effect', 'none', self.bmp, '-o', self.jpeg])

    def batch(self, arguments):
        subprocess.run([self.args.batch] + arguments, check=True, stdout=subprocess.DEVNULL)

    def native(self, picture, *options, suffix='.bmp'):
        out = os.path.join(self.folder, 'native-%d%s' % (self.passed + self.failed, suffix))
        self.batch(list(options) + [picture, '-o', out])
        with open(out, 'rb') as data:
            return data.read()

    def check(self, name, condition, detail=''):
        if condition:
            self.passed += 1
            print('PASS', name)
        else:
            self.failed += 1
            print('FAIL', name, detail)

    def same_pixels(self, name, shown, expected_rgb):
        differing = sum(1 for i in range(0, len(expected_rgb), 3) if shown[i:i + 3] != expected_rgb[i:i + 3])
        self.check(name, shown == expected_rgb, '(%d of %d pixels differ)' % (differing, WIDTH * HEIGHT))


def open_and_effects(run, page):
    bar = page.browser.evaluate('[document.getElementById("menubar").getAttribute("role"),'
                                ' [...document.querySelectorAll("#menubar > .slot > button")].map(b => b.getAttribute("role")),'
                                ' [...document.querySelectorAll("#menubar > .slot > button")].map(b => b.textContent)]')
    run.check('menu bar roles and labels', bar == ['menubar', ['menuitem'] * 8, ['File', 'Zenvari', 'Help'] + [''] * 5],
              bar)
    grayed = page.browser.evaluate('[...document.querySelectorAll("#menubar [role=menu] [role=menuitem]")]'
                                   '.filter(e => e.getAttribute("aria-disabled") === "true").map(e => e.textContent)')
    run.check('picture commands grayed before a picture is open', 'Save' in grayed and 'Negative' in grayed, grayed)
    title = page.browser.evaluate('document.title')
    run.check('the page keeps its own title before a picture is open', title == 'Zenvari', title)
    underlined = page.browser.evaluate('[...document.querySelectorAll("#menubar [role=menuitem] u")].map(u => u.textContent).join("")')
    run.check('mnemonics underlined', underlined == 'FNTSTCGEOORWWTFAH', underlined)
    for picture, how in ((run.jpeg, 'chooser'), (run.bmp, 'drop')):
        kind = 'JPEG' if picture.endswith('.jpg') else 'BMP'
        if how == 'chooser':
            page.open_by_chooser(picture)
        else:
            page.drop(picture)
        run.same_pixels('%s opened by %s' % (kind, how), page.screen_rgb(), bmp_rgb(run.native(picture, '--effect', 'none')))
        for effect in EFFECTS:
            page.settle(page.menu('Zenvari', effect))
            run.same_pixels('%s %s' % (kind, effect), page.screen_rgb(),
                            bmp_rgb(run.native(picture, '--effect', effect.lower())))


def download(run, page, choose_type=None, name=None, item='Save'):
    """File > Save (or `item`), the type chosen when asked, then the name typed when given, Enter
    in the name field; returns the downloaded file's name and bytes."""
    before = page.menu('File', item)
    page.dialog_text()
    if choose_type:
        page.browser.evaluate('(() => { const s = document.querySelector("dialog[open] select");'
                              ' s.value = [...s.options].find(o => o.text.startsWith(%r)).value;'
                              ' s.dispatchEvent(new Event("change")); })()' % choose_type)
    if name:
        page.browser.evaluate('(() => { document.querySelector("dialog[open] input").value = %s; })()' % json.dumps(name))
    page.click('document.querySelector("dialog[open] input")')
    page.browser.press('Enter', 'Enter', 13, text='\r')
    started = page.browser.wait_event('Browser.downloadWillBegin')
    page.browser.wait_event('Browser.downloadProgress', lambda p: p['guid'] == started['guid'] and p['state'] == 'completed')
    page.settle(before)
    with open(os.path.join(run.folder, 'downloads', started['guid']), 'rb') as data:
        return started['suggestedFilename'], data.read()


def save(run, page):
    page.browser.call('Browser.setDownloadBehavior', session=False, behavior='allowAndName',
                      downloadPath=os.path.join(run.folder, 'downloads'), eventsEnabled=True)
    page.open_by_chooser(run.jpeg)
    page.settle(page.menu('Zenvari', 'Sketch'))
    stem = os.path.splitext(os.path.basename(run.jpeg))[0] + '-zenvari'  # the name the desktop suggests
    name, data = download(run, page)
    run.check('JPEG download named after the picture', name == stem + '.jpg', name)
    run.check('JPEG download equals the desktop file', data == run.native(run.jpeg, '--effect', 'sketch', suffix='.jpg'))
    name, data = download(run, page, choose_type='BMP')
    run.check('BMP download named after the picture', name == stem + '.bmp', name)
    run.check('BMP download equals the desktop file', data == run.native(run.jpeg, '--effect', 'sketch'))
    # A JPEG extension is written as JPEG whatever type is chosen; another gets the type's added.
    name, data = download(run, page, choose_type='BMP', name=stem + '.jpe')
    run.check('.jpe download with BMP chosen is the JPEG', name == stem + '.jpe' and data[:3] == b'\xff\xd8\xff', name)
    name, data = download(run, page, choose_type='JPEG', name=stem + '.v2')
    run.check('a name of another extension takes the chosen type\'s', name == stem + '.v2.jpg' and data[:3] == b'\xff\xd8\xff', name)


def full_size(run, page):
    """File > Save Full Size... downloads the picture made again from the photo, which the page
    keeps while the program may read it: after Tweeny has read a second picture too."""
    page.browser.call('Browser.setDownloadBehavior', session=False, behavior='allowAndName',
                      downloadPath=os.path.join(run.folder, 'downloads'), eventsEnabled=True)
    items = page.browser.evaluate('[...document.querySelectorAll("#menubar [role=menu]")][0].textContent')
    run.check('the File menu has Save Full Size after Save', 'SaveSave Full Size...' in items, items)
    page.open_by_chooser(run.jpeg)
    page.settle(page.menu('Zenvari', 'Negative'))
    stem = os.path.splitext(os.path.basename(run.jpeg))[0] + '-zenvari'
    name, data = download(run, page, item='Save Full Size...')
    run.check('the full-size download is named as Save names it', name == stem + '.jpg', name)
    run.check('the full-size download is a JPEG', data[:3] == b'\xff\xd8\xff', data[:3])
    run.check('the full-size JPEG equals the batch tool\'s at the original size', data == run.native(
        run.jpeg, '--effect', 'negative', '--output-size', 'original', '--quality', '90', suffix='.jpg'))
    before = page.menu('Zenvari', 'Tweeny')
    page.press_dialog_button('OK')
    page.choose_file(run.bmp)
    page.settle(before)
    name, data = download(run, page, choose_type='BMP', item='Save Full Size...')
    run.check('after Tweeny the photo is still there to save', data[:2] == b'BM', data[:2])
    run.check('the full-size Tweeny equals the batch tool\'s at the original size', data == run.native(
        run.jpeg, '--effect', 'tweeny', '--second', run.bmp, '--output-size', 'original'))
    run.check('no message box', page.browser.evaluate('!document.querySelector("dialog[open]")'))
    # The page's progress dialog, reported to as the engine does: none at first, then one whose
    # Cancel stops the work.
    report = 'zenvariPage.progress("Saving the full-size picture...", %d)'
    first = page.browser.evaluate(report % 0)
    run.check('a short piece of work shows no progress dialog',
              first == 1 and page.browser.evaluate('!document.querySelector("dialog[open]")'), first)
    page.browser.evaluate('new Promise(done => setTimeout(done, 600))')
    later = page.browser.evaluate(report % 40)
    shown = page.dialog_text()
    value = page.browser.evaluate('document.querySelector("dialog[open] progress").value')
    run.check('past half a second the progress dialog shows', later == 1 and value == 40, (later, shown, value))
    page.click(page.by_text('dialog[open] button', 'Cancel'))
    run.check('Cancel stops the work', page.browser.evaluate(report % 60) == 0)
    run.check('the dialog closes when the work ends', page.browser.evaluate('zenvariPage.progressEnded()') == 1)
    page.browser.wait_for('!document.querySelector("dialog[open]")', 'the progress dialog to close')


def taps(run, page):
    page.open_by_chooser(run.jpeg)
    before = page.menu('Zenvari', 'Twichy')
    caption, _ = page.dialog_text()
    run.check('Twichy shows its help', caption == 'Twichy Help', caption)
    page.press_dialog_button('OK')
    page.tap(40, 60)
    page.popup_item('Apply', choose=False)  # a press elsewhere on the picture dismisses it and taps nothing
    dismissed = page.waits()
    page.tap(200, 300)
    page.settle(dismissed)
    run.check('a press outside a pop-up menu only dismisses it',
              not page.browser.evaluate('!!document.querySelector("#stage [role=menu]")'))
    page.tap(131, 187)
    page.popup_item('Apply')
    page.settle(before)
    run.same_pixels('Twichy by tap and Apply', page.screen_rgb(),
                    bmp_rgb(run.native(run.jpeg, '--effect', 'twichy', '--tap', '131,187')))

    page.drop(run.jpeg)
    before = page.menu('Zenvari', 'Facetoy')
    page.popup_item('Mustach')
    page.popup_item('Medium')
    caption, _ = page.dialog_text()
    run.check('Facetoy shows its help', caption == 'Facetoy Help', caption)
    page.press_dialog_button('OK')
    page.tap(97, 203)
    page.popup_item('Apply')
    page.settle(before)
    run.same_pixels('Facetoy moustache by tap and Apply', page.screen_rgb(),
                    bmp_rgb(run.native(run.jpeg, '--effect', 'facetoy', '--tap', '97,203', '--sticker', 'moustache',
                                       '--size', 'medium')))


def errors(run, page):
    text_file = os.path.join(run.folder, 'notes.jpg')
    with open(text_file, 'w') as out:
        out.write('These are notes, not a picture.\n')
    page.browser.press('o', 'KeyO', 79, modifiers=2)  # Ctrl+O
    page.choose_file(text_file)
    caption, text = page.dialog_text()
    run.check('a text file named .jpg is refused in a message box', (caption, text) == ('ZenVari', "Couldn't open file"),
              (caption, text))
    before = page.waits()
    page.press_dialog_button('OK')
    page.settle(before)
    idle = page.screen_rgb()
    before = page.menu('File', 'Open')
    page.browser.wait_event('Page.fileChooserOpened')
    # The engine hands the chooser every format: JPEG and BMP it reads itself, the others the
    # page's second module turns into BMP for it.
    accept = page.browser.evaluate('document.querySelector("input[type=file]").accept')
    run.check('the chooser offers every format', accept ==
              '.jpg,.jpeg,.jpe,.jfif,.png,.webp,.bmp,.dib,.heic,.heif,.avif,.tif,.tiff,.gif,image/jpeg,image/png,'
              'image/webp,image/bmp,image/heic,image/heif,image/avif,image/tiff,image/gif', accept)
    page.browser.evaluate('document.querySelector("input[type=file]").dispatchEvent(new Event("cancel"))')
    page.settle(before)
    run.same_pixels('a cancelled chooser changes nothing', page.screen_rgb(), idle)
    page.open_by_chooser(run.bmp)
    page.settle(page.menu('Zenvari', 'Negative'))
    run.same_pixels('the page goes on working', page.screen_rgb(), bmp_rgb(run.native(run.bmp, '--effect', 'negative')))


def tweeny(run, page):
    page.open_by_chooser(run.jpeg)
    opened_title = os.path.basename(run.jpeg) + ' - ZenVari'
    title = page.browser.evaluate('document.title')
    run.check('the title names the opened picture', title == opened_title, title)
    before = page.menu('Zenvari', 'Tweeny')
    caption, text = page.dialog_text()
    run.check('Tweeny asks for a second picture', text == 'Select a another Image to view the Twany effect.', text)
    page.press_dialog_button('OK')
    page.choose_file(run.bmp)
    page.settle(before)
    frames = os.path.join(run.folder, 'frames')
    run.batch(['--effect', 'tweeny', '--second', run.bmp, '--frames', frames, run.jpeg, '-o',
               os.path.join(run.folder, 'tweeny.bmp')])
    last = sorted(os.listdir(frames))[-1]
    with open(os.path.join(frames, last), 'rb') as data:
        run.same_pixels('Tweeny ends on its last frame', page.screen_rgb(), bmp_rgb(data.read()))
    title = page.browser.evaluate('document.title')
    run.check("Tweeny's second picture leaves the title", title == opened_title, title)


def full_screen(run, page):
    page.open_by_chooser(run.jpeg)
    opened = page.screen_rgb()
    state = ('[!!document.fullscreenElement, document.getElementById("menubar").hidden,'
             ' Math.round(document.getElementById("screen").getBoundingClientRect().width)]')
    before = page.waits()
    page.click('document.querySelector("#menubar button[aria-label^=\'Full screen\']")')
    page.settle(before)
    page.browser.wait_for('!!document.fullscreenElement', 'full screen')
    entered = page.browser.evaluate(state)
    run.check('the full-screen button enters full screen without the menu bar', entered[:2] == [True, True], entered)
    run.same_pixels('full screen shows the picture', page.screen_rgb(), opened)
    before = page.waits()
    page.browser.press('Escape', 'Escape', 27)
    page.settle(before)
    page.browser.wait_for('!document.fullscreenElement', 'leaving full screen')
    run.check('Escape leaves it and the menu bar comes back', page.browser.evaluate(state)[:2] == [False, False])
    page.page_point(0, 0)  # the page has stopped moving after leaving full screen
    before = page.waits()
    page.browser.press('F11', 'F11', 122)
    page.settle(before)
    page.browser.wait_for('!!document.fullscreenElement', 'full screen by F11')
    before = page.waits()
    page.tap(120, 160)
    page.settle(before)
    page.browser.wait_for('!document.fullscreenElement', 'leaving full screen by a tap')
    run.check('the first tap leaves full screen', page.browser.evaluate(state)[:2] == [False, False])


def offline(run, page):
    manifest = page.browser.call('Page.getAppManifest')
    run.check('the web app manifest reads without errors', manifest.get('errors') == [] and '"Zenvari"' in manifest.get('data', ''),
              manifest.get('errors'))
    page.browser.wait_for('navigator.serviceWorker.controller !== null', 'the offline copy')
    run.server.shutdown()
    run.server.server_close()  # from here on nothing answers on the page's address
    page.browser.call('Page.reload')
    page.browser.wait_for('window.zenvariPage && zenvariPage.status.waiting', 'the start screens, offline')
    page.open_by_chooser(run.bmp)
    page.settle(page.menu('Zenvari', 'Negative'))
    run.same_pixels('the page works offline', page.screen_rgb(), bmp_rgb(run.native(run.bmp, '--effect', 'negative')))


CTRL_O = ('o', 'KeyO', 79, 2)


def busy(run, page):
    """While a chooser or a dialog is open, Ctrl+O and a dropped file do nothing, and the file
    waiting to be opened stays."""
    intruder = os.path.join(run.folder, 'dropped.bmp')
    write_test_bmp(intruder, 97, 55)
    page.drop(run.bmp)
    before = page.waits()
    page.browser.press(*CTRL_O)
    chooser = page.browser.wait_event('Page.fileChooserOpened')
    page.browser.press(*CTRL_O)
    page.drop(intruder, settle=False)
    page.browser.evaluate('new Promise(done => setTimeout(done, 100))')  # a drop taken would be read by now
    run.check('a drop while the chooser is open takes nothing and empties nothing',
              page.opened_files() == ['pattern.bmp'], page.opened_files())
    page.choose_file(run.jpeg, chooser)
    stop = page.next_stop(before)
    run.check('a second Ctrl+O while the chooser was open asks for no chooser after it', stop == 'waiting', stop)
    run.same_pixels('the chosen picture is shown', page.screen_rgb(), bmp_rgb(run.native(run.jpeg, '--effect', 'none')))
    chosen = [os.path.basename(run.jpeg)]
    run.check('only the chosen file is kept', page.opened_files() == chosen, page.opened_files())

    shown = page.screen_rgb()
    before = page.menu('Help', 'About...')
    page.dialog_text()
    page.browser.press(*CTRL_O)
    page.drop(intruder, settle=False)
    page.browser.evaluate('new Promise(done => setTimeout(done, 100))')
    run.check('a drop while a dialog is open takes nothing', page.opened_files() == chosen, page.opened_files())
    page.press_dialog_button('OK')
    stop = page.next_stop(before)
    run.check('Ctrl+O while a dialog was open asks for no chooser after it', stop == 'waiting', stop)
    run.same_pixels('the picture stays after the dialog', page.screen_rgb(), shown)


def no_gesture(run, page):
    """An Open the user's gesture did not just ask for shows no chooser (the browser would show
    none either) and ends as a cancelled one; Ctrl+O then works."""
    before = page.waits(gesture=False)
    fresh = page.browser.evaluate('navigator.userActivation.hasBeenActive', gesture=False)
    run.check('the page has had no gesture yet', fresh is False, fresh)
    page.browser.evaluate('zenvariPage.run(40005), true', gesture=False)
    stop = page.next_stop(before, gesture=False)
    run.check('Open without a gesture ends at once', stop == 'waiting', stop)
    before = page.waits()
    page.browser.press(*CTRL_O)
    page.choose_file(run.bmp)
    page.settle(before)
    run.same_pixels('Ctrl+O then opens the picture', page.screen_rgb(), bmp_rgb(run.native(run.bmp, '--effect', 'none')))


PAGE_FILES = ['index.html', 'page.css', 'page.js', 'zenvari.js', 'zenvari.wasm', 'manifest.webmanifest',
              'zenvari-48.png', 'zenvari-128.png']
CACHED = ('(async () => { const names = await caches.keys(); return Promise.all(names.map(async name =>'
          ' [name, (await (await caches.open(name)).keys()).map(r => r.url).sort()])); })()')


# Asks for the page's new service worker and waits until it is in charge or refused; gives its
# state and the caches then.
TRY_UPDATE = '''(async () => {
  const registration = await navigator.serviceWorker.getRegistration();
  const found = new Promise(done => registration.addEventListener('updatefound', () => done(registration.installing),
                                                                  {once: true}));
  await registration.update().catch(() => {});
  const worker = await found;
  await new Promise(done => {
    const settled = () => { if (worker.state === 'redundant' || worker.state === 'activated') done(); };
    worker.addEventListener('statechange', settled);
    settled();
  });
  return [worker.state, await caches.keys()];
})()'''


def write_service_worker(run):
    """What the build does once the page's files are in place."""
    subprocess.run([run.args.cmake, '-DPAGE_DIR=' + run.page, '-DTEMPLATE=' + os.path.join(run.args.web_source, 'sw.js.in'),
                    '-P', os.path.join(run.args.web_source, 'write_service_worker.cmake')], check=True)


def build_of(folder):
    with open(os.path.join(folder, 'sw.js')) as worker:
        return re.search(r"const BUILD = '([0-9a-f]+)';", worker.read()).group(1)


def new_build(run, page):
    """The offline copy holds the page's own files of one build under that build's name; after a
    rebuild it holds the new build's files only, and serves them offline."""
    base = 'http://127.0.0.1:%d/' % run.server.server_address[1]
    expected = sorted(base + name for name in PAGE_FILES)
    page.browser.wait_for('navigator.serviceWorker.controller !== null', 'the offline copy')
    first = build_of(run.page)
    page.browser.evaluate('Promise.all(["page.js?probe=1", "index.html?x", "bench.html", "missing.txt"]'
                          '.map(url => fetch(url).then(r => r.text())))')
    cached = page.browser.evaluate(CACHED)
    run.check("the page's own files are cached under the build's name, nothing else",
              cached == [['zenvari-page-' + first, expected]], cached)

    # A server whose files are not the ones its worker names (a build copied half-way): the new
    # worker is refused, leaves no cache behind, and the build before stays in charge.
    index = os.path.join(run.page, 'index.html')
    with open(index, 'rb') as original:
        served_index = original.read()
    with open(index, 'ab') as out:
        out.write(b'<!-- a build copied half-way -->\n')
    write_service_worker(run)
    with open(index, 'wb') as out:
        out.write(served_index)
    attempt = page.browser.evaluate(TRY_UPDATE)
    run.check('a worker whose files the server does not hold is refused; the build before stays',
              attempt == ['redundant', ['zenvari-page-' + first]], attempt)

    # A rebuild: a new page and engine script, and the service worker written for them.
    for name, marker in (('index.html', '<meta name="build" content="second">\n'), ('zenvari.js', '// second build\n')):
        with open(os.path.join(run.page, name), 'a') as out:
            out.write(marker)
    write_service_worker(run)
    second = build_of(run.page)
    run.check('the rebuild has a new identity', second != first, second)
    page.reload('the start screens of the new build')
    page.browser.wait_for('(async () => JSON.stringify(await caches.keys()) === %r)()'
                          % ('["zenvari-page-%s"]' % second), 'the new build to take over')
    cached = page.browser.evaluate(CACHED)
    run.check('the old build is gone and the new one cached', cached == [['zenvari-page-' + second, expected]], cached)

    run.server.shutdown()
    run.server.server_close()  # from here on nothing answers on the page's address
    page.reload('the start screens, offline')
    # Past the browser's own cache: what answers is the offline copy or nothing.
    served = page.browser.evaluate('(async () => { const get = url => fetch(url, {cache: "no-store"});'
                                   ' return [!!document.querySelector("meta[name=build]"),'
                                   ' (await (await get("zenvari.js")).text()).endsWith("// second build\\n"),'
                                   ' (await (await get("page.js?any=1")).text()).length > 0,'
                                   ' await get("bench.html").then(() => "served", () => "refused")]; })()')
    run.check('offline, the new build is served, a query string finds its file, nothing else is served',
              served == [True, True, True, 'refused'], served)
    page.open_by_chooser(run.bmp)
    page.settle(page.menu('Zenvari', 'Negative'))
    run.same_pixels('the new build works offline', page.screen_rgb(), bmp_rgb(run.native(run.bmp, '--effect', 'negative')))


def effect_and_full_size(run, page, picture):
    """Negative on the picture that is open, then Save Full Size as a BMP (which reads the photo
    again, the BMP made of it, at its own upright size): both as the batch tool makes them."""
    name = os.path.basename(picture)
    page.settle(page.menu('Zenvari', 'Negative'))
    run.same_pixels('an effect on %s' % name, page.screen_rgb(), bmp_rgb(run.native(picture, '--effect', 'negative')))
    _, data = download(run, page, choose_type='BMP', item='Save Full Size...')
    run.check('the full-size BMP of %s equals the batch tool\'s' % name, data == run.native(
        picture, '--effect', 'negative', '--output-size', 'original'))


def formats(run, page):
    """Every further format opens through the chooser (one file of each also by a drop) at the
    frame the batch tool makes of it, under its own name; the page's second module reads them.
    AVIF files (8 and 10 bits, turned, with alpha) come last, read as the desktop reads them."""
    seeds = os.path.join(run.folder, 'seeds')
    subprocess.run([run.args.format_seeds, seeds], check=True, stdout=subprocess.DEVNULL)
    pictures = sorted((os.path.join(seeds, kind, name) for kind in ('png', 'webp', 'heif', 'tiff', 'gif')
                       for name in os.listdir(os.path.join(seeds, kind))), key=lambda p: (p.endswith('.avif'), p))
    # The photo at a size where a bottom-up BMP of its pixels would be fitted a unit apart in places.
    photo = os.path.join(run.folder, 'photo-640x480.png')
    run.batch(['--effect', 'none', '--output-size', '640x480', run.jpeg, '-o', photo])
    pictures.insert(0, photo)
    kinds = {os.path.splitext(p)[1] for p in pictures}
    run.check('a file of every further format to open', {'.png', '.webp', '.heic', '.avif', '.tif', '.gif'} <= kinds,
              pictures)
    # An effect and a full-size save on the last of the others, and on the AVIF with alpha and
    # the 10-bit one.
    saved = {[p for p in pictures if not p.endswith('.avif')][-1],
             os.path.join(seeds, 'heif', 'alpha.avif'), os.path.join(seeds, 'heif', 'deep.avif')}
    run.check('AVIF files of 8 and 10 bits, turned and with alpha',
              saved | {os.path.join(seeds, 'heif', 'odd-turned.avif')} <= set(pictures), pictures)
    page.browser.call('Browser.setDownloadBehavior', session=False, behavior='allowAndName',
                      downloadPath=os.path.join(run.folder, 'downloads'), eventsEnabled=True)
    dropped = set()
    for picture in pictures:
        name, kind = os.path.basename(picture), os.path.splitext(picture)[1]
        how = 'drop' if kind not in dropped else 'chooser'
        dropped.add(kind)
        if how == 'drop':
            page.drop(picture)
        else:
            page.open_by_chooser(picture)
        run.same_pixels('%s opened by %s' % (name, how), page.screen_rgb(),
                        bmp_rgb(run.native(picture, '--effect', 'none')))
        title = page.browser.evaluate('document.title')
        run.check('%s names the title' % name, title == name + ' - ZenVari', title)
        if picture in saved:
            effect_and_full_size(run, page, picture)


# ---- The page on a phone --------------------------------------------------------------------------

PHONES = [(360, 640), (390, 844)]
DESKTOP = (1280, 800)
FINGER = 44  # CSS pixels a control needs to be hit by a finger


def as_phone(browser, width, height):
    """A phone's screen: touch input (a coarse pointer), a mobile viewport at three device pixels
    to the CSS pixel."""
    browser.call('Emulation.setTouchEmulationEnabled', enabled=True, maxTouchPoints=5)
    browser.call('Emulation.setDeviceMetricsOverride', width=width, height=height, deviceScaleFactor=3, mobile=True)


def as_desktop(browser, width, height):
    browser.call('Emulation.setTouchEmulationEnabled', enabled=False)
    browser.call('Emulation.setDeviceMetricsOverride', width=width, height=height, deviceScaleFactor=1, mobile=False)


BOX = 'const box = e => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };'
# The page's sizes: the window, how wide the document scrolls, the canvas, the bar and its buttons.
MEASURE = '(() => { %s const bar = document.getElementById("menubar"); return {' \
          ' window: [innerWidth, innerHeight], scrolls: document.documentElement.scrollWidth,' \
          ' canvas: box(document.getElementById("screen")), bar: box(bar),' \
          ' buttons: [...bar.querySelectorAll(":scope > .slot > button")].map(box)}; })()' % BOX
# The boxes of the visible menu's items, and the menu's own.
OPEN_MENU = '(() => { %s const m = [...document.querySelectorAll("[role=menu]")].find(m => m.offsetParent !== null);' \
            ' return m && {menu: box(m), items: [...m.querySelectorAll("[role=menuitem]")].map(box)}; })()' % BOX


def small(boxes):
    return [b for b in boxes if b[2] - b[0] < FINGER - 0.01 or b[3] - b[1] < FINGER - 0.01]


def measure_size(run, page, width, height, phone):
    name = '%dx%d' % (width, height)
    (as_phone if phone else as_desktop)(page.browser, width, height)
    page.reload('the start screens at ' + name)
    page.open_by_chooser(run.jpeg)
    page.page_point(0, 0)  # the layout has settled
    m = page.browser.evaluate(MEASURE)
    left, top, right, bottom = m['canvas']
    run.check('%s: nothing scrolls sideways' % name, m['scrolls'] <= width, m['scrolls'])
    run.check('%s: the picture is centred and on the screen' % name,
              left >= 0 and right <= width and abs(left - (width - right)) <= 1 and top >= 0, m['canvas'])
    run.check('%s: the bar and its buttons stay within the screen and the bar' % name,
              m['bar'][0] >= 0 and m['bar'][2] <= width and m['bar'][3] <= height and
              all(b[0] >= m['bar'][0] and b[2] <= m['bar'][2] + 0.01 and b[3] <= m['bar'][3] + 0.01 for b in m['buttons']),
              m)
    print('  %s: canvas %.1f x %.1f CSS px' % (name, right - left, bottom - top))
    if not phone:
        run.check('%s: a whole scale where one of at least 2 fits' % name, right - left == 2 * WIDTH, m['canvas'])
        return
    run.check('%s: the picture fills at least 92%% of the width' % name, right - left >= 0.92 * width, m['canvas'])
    run.check('%s: every bar button takes a finger' % name, not small(m['buttons']), m['buttons'])
    for label in ('File', 'Zenvari', 'Help'):
        page.touch(page.by_text('#menubar button', label))
        menu = page.browser.evaluate(OPEN_MENU)
        run.check('%s: the %s menu opens upward within the screen, every item takes a finger' % (name, label),
                  menu is not None and menu['menu'][0] >= 0 and menu['menu'][1] >= 0 and menu['menu'][2] <= width and
                  menu['menu'][3] <= m['bar'][1] + 0.01 and not small(menu['items']), menu)
        page.touch(page.by_text('#menubar button', label))  # closes it
    before = page.menu('Help', 'About...')
    page.dialog_text()
    buttons = page.browser.evaluate('(() => { %s return [...document.querySelectorAll("dialog[open] button")].map(box); })()' % BOX)
    run.check('%s: dialog buttons take a finger' % name, buttons and not small(buttons), buttons)
    page.press_dialog_button('OK')
    page.settle(before)


def phone_layout(run, page):
    for width, height in PHONES:
        measure_size(run, page, width, height, True)
    # The phone turned on its side: the picture is laid out again to the new room, no reload.
    as_phone(page.browser, 844, 390)
    page.page_point(0, 0)
    m = page.browser.evaluate(MEASURE)
    room = 390 - (m['bar'][3] - m['bar'][1])
    height = m['canvas'][3] - m['canvas'][1]
    run.check('turned to 844x390: the picture and bar fit the height, nothing scrolls sideways',
              m['scrolls'] <= 844 and m['canvas'][3] <= m['bar'][1] + 0.01 and m['bar'][3] <= 390 + 0.01 and
              height >= 0.92 * room, m)
    print('  844x390: canvas %.1f x %.1f CSS px' % (m['canvas'][2] - m['canvas'][0], height))
    measure_size(run, page, *DESKTOP, False)
    touchy = page.browser.evaluate('[getComputedStyle(document.documentElement).touchAction,'
                                   ' getComputedStyle(document.body).userSelect]')
    run.check('a double tap zooms nothing and a long press selects nothing', touchy == ['manipulation', 'none'], touchy)
    # The narrowest width: the bar may take two rows, but nothing scrolls sideways.
    as_phone(page.browser, 320, 568)
    page.reload('the start screens at 320 px')
    m = page.browser.evaluate(MEASURE)
    run.check('320 px: nothing scrolls sideways, the buttons stay in the bar',
              m['scrolls'] <= 320 and all(b[2] <= m['bar'][2] + 0.01 for b in m['buttons']), m)


def phone_taps(run, page):
    """Taps by touch at a fractional scale land on the frame pixel the batch tool taps; Twichy's
    note never shows a marker."""
    as_phone(page.browser, 390, 844)
    page.reload('the start screens on a phone')
    page.open_by_chooser(run.jpeg)
    width = page.browser.evaluate('document.getElementById("screen").getBoundingClientRect().width')
    run.check('the scale is fractional', width % WIDTH != 0, width)
    opened = page.screen_rgb()
    for attempt in ('first', 'second'):  # the second before any tap: the mode is still on
        page.touch(page.by_text('#menubar button', 'Zenvari'))
        page.touch(page.by_text('[role="menu"] [role="menuitem"]', 'Twichy'))
        page.dialog_text()
        run.same_pixels('the %s Twichy note shows the plain picture' % attempt, page.screen_rgb(), opened)
        before = page.waits()
        page.touch(page.by_text('dialog[open] button', 'OK'))
        page.settle(before)
    before = page.waits()
    page.browser.touch(*page.page_point(131, 187))
    page.popup_item('Apply', choose=False)
    popup = page.browser.evaluate(OPEN_MENU)
    run.check('the pop-up menu is on the screen and its items take a finger',
              popup['menu'][0] >= 0 and popup['menu'][2] <= 390 and popup['menu'][3] <= 844 and not small(popup['items']),
              popup)
    page.touch(page.by_text('#stage [role="menu"] [role="menuitem"]', 'Apply'))
    page.settle(before)
    run.same_pixels('Twichy by a touch at a fractional scale', page.screen_rgb(),
                    bmp_rgb(run.native(run.jpeg, '--effect', 'twichy', '--tap', '131,187')))


# Stands in for a phone's share sheet: takes files and keeps what it was given.
STUB_SHARE = """navigator.canShare = data => !!data && Array.isArray(data.files) && data.files.length > 0;
navigator.share = async data => { window.sharedData = data; };"""
SHARED = """(async () => { const f = window.sharedData.files[0], b = new Uint8Array(await f.arrayBuffer());
  let s = ""; for (let i = 0; i < b.length; i += 8192) s += String.fromCharCode(...b.subarray(i, i + 8192));
  return [f.name, f.type, btoa(s)]; })()"""


def share(run, page):
    page.browser.call('Browser.setDownloadBehavior', session=False, behavior='allowAndName',
                      downloadPath=os.path.join(run.folder, 'downloads'), eventsEnabled=True)
    page.open_by_chooser(run.jpeg)
    page.settle(page.menu('Zenvari', 'Sketch'))
    before = page.menu('File', 'Save')
    page.dialog_text()
    labels = page.browser.evaluate('[...document.querySelectorAll("dialog[open] button")].map(b => b.textContent)')
    run.check('without a share sheet Save only downloads', labels == ['Save', 'Cancel'], labels)
    page.press_dialog_button('Cancel')
    page.settle(before)
    page.browser.evaluate(STUB_SHARE)
    stem = os.path.splitext(os.path.basename(run.jpeg))[0] + '-zenvari'
    for item, options in (('Save', ()), ('Save Full Size...', ('--output-size', 'original', '--quality', '90'))):
        page.browser.evaluate('window.sharedData = null')
        before = page.menu('File', item)
        page.dialog_text()
        labels = page.browser.evaluate('[...document.querySelectorAll("dialog[open] button")].map(b => b.textContent)')
        run.check('%s offers Share where the browser shares files' % item, labels == ['Save', 'Share', 'Cancel'], labels)
        page.click(page.by_text('dialog[open] button', 'Share'))
        page.settle(before)
        page.browser.wait_for('!!window.sharedData', 'the share sheet')
        name, kind, data = page.browser.evaluate(SHARED)
        expected = run.native(run.jpeg, '--effect', 'sketch', *options, suffix='.jpg')
        run.check('%s shares the picture as a JPEG file under its name' % item,
                  (name, kind) == (stem + '.jpg', 'image/jpeg'), (name, kind))
        run.check('%s: the shared file equals the batch tool\'s' % item, base64.b64decode(data) == expected)
    # Work that outlasted the press's activation: a dialog asks for the press the share sheet needs.
    page.browser.evaluate('window.sharedData = null; Object.defineProperty(navigator, "userActivation",'
                          ' {configurable: true, value: {isActive: false, hasBeenActive: true}})')
    before = page.menu('File', 'Save')
    page.dialog_text()
    page.click(page.by_text('dialog[open] button', 'Share'))
    page.settle(before)
    caption, text = page.dialog_text()
    run.check('a share past the press\'s activation asks for a press of its own', (caption, text) == ('Share', stem + '.jpg'),
              (caption, text))
    page.click(page.by_text('dialog[open] button', 'Share'))
    page.browser.wait_for('!!window.sharedData', 'the share sheet after the second press')
    run.check('and then shares the picture', base64.b64decode(page.browser.evaluate(SHARED)[2]) ==
              run.native(run.jpeg, '--effect', 'sketch', suffix='.jpg'))
    run.check('nothing was downloaded', not os.path.exists(os.path.join(run.folder, 'downloads')) or
              not os.listdir(os.path.join(run.folder, 'downloads')))


def post_share(page, path, kind, action):
    """Posts the photo at `path` to the share target as the system does once the service worker is
    in charge; gives whether the answer was good and the address it sends the page to."""
    page.browser.wait_for('navigator.serviceWorker.controller !== null', 'the service worker')
    with open(path, 'rb') as photo:
        encoded = base64.b64encode(photo.read()).decode()
    return page.browser.evaluate(
        '(async () => { const bytes = Uint8Array.from(atob(%r), c => c.charCodeAt(0)); const form = new FormData();'
        ' form.append("photo", new File([bytes], %r, {type: %r}));'
        ' const r = await fetch(%r, {method: "POST", body: form}); return [r.ok, r.url]; })()'
        % (encoded, os.path.basename(path), kind, action))


def follow_share(page, url):
    """Goes where the share target sent the page, and waits until the shared photo is open there."""
    page.browser.evaluate('window.beforeNavigation = true')
    page.browser.call('Page.navigate', url=url)
    page.browser.wait_for('!window.beforeNavigation && !!window.zenvariPage && zenvariPage.status.waiting &&'
                          ' document.title !== "Zenvari"', 'the shared photo to open')


def share_target(run, page):
    """A photo shared to the installed app: the system posts it to the manifest's share target,
    the service worker keeps it and opens the page, which opens it as a dropped one."""
    manifest = json.loads(page.browser.call('Page.getAppManifest').get('data') or '{}')
    target = manifest.get('share_target', {})
    run.check('the manifest names a share target for images, posted as a form',
              (target.get('method'), target.get('enctype')) == ('POST', 'multipart/form-data'), target)
    before = page.menu('File', 'Open')
    page.browser.wait_event('Page.fileChooserOpened')
    accept = page.browser.evaluate('document.querySelector("input[type=file]").accept').split(',')
    page.browser.evaluate('document.querySelector("input[type=file]").dispatchEvent(new Event("cancel"))')
    page.settle(before)
    shared_accept = target.get('params', {}).get('files', [{}])[0].get('accept')
    run.check('the share target takes what the chooser takes', shared_accept == accept, shared_accept)
    handled = [e for handler in manifest.get('file_handlers', []) for kind, ends in handler['accept'].items()
               for e in [kind] + ends]
    run.check('the file handlers take what the chooser takes', sorted(handled) == sorted(accept), handled)

    landed = post_share(page, run.jpeg, 'image/jpeg', target.get('action', 'share-target'))
    run.check('the service worker takes the post and sends the page to open it',
              landed[0] and landed[1].endswith('/?shared'), landed)
    follow_share(page, landed[1])
    run.same_pixels('the shared photo opens as the batch tool reads it', page.screen_rgb(),
                    bmp_rgb(run.native(run.jpeg, '--effect', 'none')))
    left = page.browser.evaluate('(async () => [location.search, await caches.has("zenvari-shared")])()')
    run.check('the photo is taken once: the address and the cache let go of it', left == ['', False], left)


# Stands in for the installed app's launch queue, which hands over the files the system opened with it.
STUB_LAUNCH_QUEUE = ('Object.defineProperty(window, "launchQueue", {configurable: true,'
                     ' value: {setConsumer(consumer) { window.launchConsumer = consumer; }}});')


def file_handler(run, page):
    """A file the system opens with the installed app opens as a dropped one."""
    page.browser.call('Page.addScriptToEvaluateOnNewDocument', source=STUB_LAUNCH_QUEUE)
    page.reload('the start screens with a launch queue')
    with open(run.bmp, 'rb') as picture:
        encoded = base64.b64encode(picture.read()).decode()
    before = page.waits()
    page.browser.evaluate('(() => { const bytes = Uint8Array.from(atob(%r), c => c.charCodeAt(0));'
                          ' const file = new File([bytes], "pattern.bmp", {type: "image/bmp"});'
                          ' window.launchConsumer({files: [{getFile: async () => file}]}); })()' % encoded)
    page.settle(before)
    run.same_pixels('a file opened with the app shows as the batch tool reads it', page.screen_rgb(),
                    bmp_rgb(run.native(run.bmp, '--effect', 'none')))
    title = page.browser.evaluate('document.title')
    run.check('the title names it', title == 'pattern.bmp - ZenVari', title)


# ---- Photos of a phone's formats ----------------------------------------------------------------

# One small file of each format a phone takes or is sent (the format tests' seeds), with the type
# a phone shares it under.
PHONE_PHOTOS = [('heif/turned.heic', 'image/heic'), ('png/rgb-8-turned.png', 'image/png'),
                ('webp/lossy-turned.webp', 'image/webp'), ('tiff/rgb-strips.tif', 'image/tiff'),
                ('gif/animated-interlaced.gif', 'image/gif'), ('heif/odd-turned.avif', 'image/avif')]


def format_seed(run, name):
    """One of the further formats' seed files (make_format_seeds writes them all once a run)."""
    seeds = os.path.join(run.folder, 'seeds')
    if not os.path.isdir(seeds):
        subprocess.run([run.args.format_seeds, seeds], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(seeds, name)


def touch_open(page, path):
    """File > Open by a finger's taps, `path` chosen; gives the engine's waits before."""
    before = page.waits()
    page.touch(page.by_text('#menubar button', 'File'))
    page.touch(page.by_text('[role="menu"] [role="menuitem"]', 'Open'))
    page.choose_file(path)
    return before


def share_action(page):
    manifest = json.loads(page.browser.call('Page.getAppManifest').get('data') or '{}')
    return manifest.get('share_target', {}).get('action', 'share-target')


def phone_formats(run, page):
    """On a phone, a photo of each format a phone takes opens through the chooser and when shared
    to the installed app, at the frame the batch tool makes of it."""
    action = share_action(page)
    as_phone(page.browser, 390, 844)
    page.reload('the start screens on a phone')
    for name, kind in PHONE_PHOTOS:
        photo = format_seed(run, name)
        expected = bmp_rgb(run.native(photo, '--effect', 'none'))
        page.settle(touch_open(page, photo))
        run.same_pixels('%s chosen on a phone' % name, page.screen_rgb(), expected)
        chosen_title = page.browser.evaluate('document.title')
        landed = post_share(page, photo, kind, action)
        run.check('%s: the service worker takes the post' % name, landed[0] and landed[1].endswith('/?shared'), landed)
        follow_share(page, landed[1])
        run.same_pixels('%s shared to the app on a phone' % name, page.screen_rgb(), expected)
        titles = [chosen_title, page.browser.evaluate('document.title')]
        run.check('%s: the title names it either way' % name, titles == [os.path.basename(photo) + ' - ZenVari'] * 2, titles)


# The names of the files in this build's offline copy.
KEPT = ('(async () => { const names = (await caches.keys()).filter(n => n.startsWith("zenvari-page-"));'
        ' const kept = await Promise.all(names.map(async n => (await (await caches.open(n)).keys()).map(r => r.url)));'
        ' return kept.flat().map(u => new URL(u).pathname.split("/").pop()).sort(); })()')
FORMATS_READER = ['formats.js', 'zenvari-formats.js', 'zenvari-formats.wasm']


def offline_formats(run, page):
    """The reader of the further formats is fetched when a file first needs it and kept offline
    then: with the server gone and the browser's own cache emptied, a reloaded page opens a HEIC."""
    heic = format_seed(run, 'heif/turned.heic')
    expected = bmp_rgb(run.native(heic, '--effect', 'none'))
    page.browser.wait_for('navigator.serviceWorker.controller !== null', 'the offline copy')
    kept = page.browser.evaluate(KEPT)
    run.check('the offline copy holds no reader before one is needed', not set(FORMATS_READER) & set(kept), kept)
    page.open_by_chooser(heic)
    run.same_pixels('a HEIC opens online', page.screen_rgb(), expected)
    page.browser.wait_for('%s.then(kept => %s.every(name => kept.includes(name)))' % (KEPT, json.dumps(FORMATS_READER)),
                          'the reader to be kept offline')
    run.server.shutdown()
    run.server.server_close()  # from here on nothing answers on the page's address
    page.browser.call('Network.clearBrowserCache')  # what answers now is the offline copy or nothing
    page.reload('the start screens, offline')
    before = page.menu('File', 'Open')
    page.choose_file(heic)
    stop = page.next_stop(before)
    run.check('offline, the reloaded page opens a HEIC without a message', stop == 'waiting',
              page.dialog_text() if stop == 'dialog' else stop)
    run.same_pixels("offline, the HEIC is the batch tool's", page.screen_rgb(), expected)


# Stands in for a slow reader of the further formats: each file waits until finishReading().
STUB_SLOW_READER = ('(async () => { await zenvariPage.loadScript("formats.js"); const convert = zenvariFormats.toBmp;'
                    ' zenvariFormats.toBmp = bytes => new Promise(done => {'
                    ' window.finishReading = () => done(convert(bytes)); }); })()')
# Notes whether the opening note was ever put up, however briefly.
WATCH_NOTE = ('window.noteSeen = false; new MutationObserver(records => { if (records.some(r =>'
              ' [...r.addedNodes].some(n => n.id === "opening"))) window.noteSeen = true; })'
              '.observe(document.body, {childList: true, subtree: true})')
NOTE = ('(() => { const n = document.getElementById("opening"), r = n.getBoundingClientRect();'
        ' const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);'
        ' return {text: n.textContent, role: n.getAttribute("role"), shown: getComputedStyle(n).opacity === "1",'
        ' box: [r.left, r.top, r.right, r.bottom], onTop: n.contains(top)}; })()')


def opening(run, page):
    """A phone shows no busy cursor: while a photo of a further format is read the page says it is
    opening it, and the note goes once the photo is open. A JPEG, read at once, puts up none."""
    as_phone(page.browser, 390, 844)
    page.reload('the start screens on a phone')
    page.browser.evaluate(WATCH_NOTE)
    page.settle(touch_open(page, run.jpeg))
    run.check('a JPEG opens without the note', page.browser.evaluate('window.noteSeen') is False)
    page.browser.evaluate(STUB_SLOW_READER)
    png = format_seed(run, 'png/rgb-8-turned.png')
    before = touch_open(page, png)
    page.browser.wait_for('!!document.getElementById("opening") &&'
                          ' getComputedStyle(document.getElementById("opening")).opacity === "1"', 'the opening note')
    note = page.browser.evaluate(NOTE)
    left, top, right, bottom = note['box']
    run.check('a slow read shows "Opening..." over the picture, on the screen',
              (note['text'], note['role'], note['shown'], note['onTop']) == ('Opening...', 'status', True, True) and
              left >= 0 and top >= 0 and right <= 390 and bottom <= 844, note)
    page.browser.wait_for('!!window.finishReading', 'the stubbed reader to be asked')
    page.browser.evaluate('finishReading()')
    page.settle(before)
    run.check('the note goes once the photo is open', page.browser.evaluate('!document.getElementById("opening")'))
    run.same_pixels("the photo is the batch tool's", page.screen_rgb(), bmp_rgb(run.native(png, '--effect', 'none')))


SCENARIOS = {'file_handler': file_handler, 'phone_layout': phone_layout, 'phone_taps': phone_taps, 'share': share, 'share_target': share_target,
             'open_and_effects': open_and_effects, 'formats': formats, 'save': save, 'taps': taps, 'errors': errors, 'tweeny': tweeny,
             'full_screen': full_screen, 'offline': offline, 'busy': busy, 'no_gesture': no_gesture,
             'new_build': new_build, 'full_size': full_size, 'phone_formats': phone_formats,
             'offline_formats': offline_formats, 'opening': opening}
CHANGES_THE_PAGE = {'new_build'}  # served from a copy of the page of their own


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--page', required=True)
    parser.add_argument('--batch', required=True)
    parser.add_argument('--photos')
    parser.add_argument('--cmake', default='cmake')
    parser.add_argument('--format-seeds', help='make_format_seeds of the desktop build: the further formats\' files')
    parser.add_argument('--web-source', help='the folder of the service worker\'s template and writer')
    parser.add_argument('scenario', choices=sorted(SCENARIOS))
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix='zenvari-web-', ignore_cleanup_errors=True) as folder:
        run = Run(args, folder)
        run.page = args.page
        if args.scenario in CHANGES_THE_PAGE:
            run.page = os.path.join(folder, 'page')
            shutil.copytree(args.page, run.page)
        server = run.server = serve(run.page)
        browser = Browser(folder)
        try:
            SCENARIOS[args.scenario](run, Zenvari(browser, 'http://127.0.0.1:%d/index.html' % server.server_address[1]))
        except Exception:  # a scenario that stops half-way counts as one more failure
            traceback.print_exc()
            run.failed += 1
        finally:
            browser.close()
            server.shutdown()
            server.server_close()
        print('%d passed, %d failed' % (run.passed, run.failed))
        return 0 if run.failed == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
