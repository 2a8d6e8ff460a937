"""A small DevTools-protocol client: starts Debian's Chromium headless with a profile folder of its
own and a port the system picks, and drives one page of it."""
import base64
import json
import os
import shutil
import signal
import subprocess
import time

import websocket

CHROMIUM_FLAGS = [
    '--headless=new', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--remote-debugging-port=0',
    '--remote-debugging-address=127.0.0.1', '--window-size=800,900',
]
WAIT_LIMIT = 120  # seconds before a wait counts as hung (a guard, not a measurement)


class BrowserError(Exception):
    pass


def find_chromium():
    for name in ('chromium', 'chromium-browser', 'google-chrome'):
        path = shutil.which(name)
        if path:
            return path
    raise BrowserError('no Chromium found (tools/setup.sh web installs it)')


class Browser:
    def __init__(self, folder):
        self.folder = folder
        profile = os.path.join(folder, 'profile')
        os.makedirs(profile, exist_ok=True)
        flags = CHROMIUM_FLAGS + ['--user-data-dir=' + profile]
        if os.geteuid() == 0:
            flags.append('--no-sandbox')  # Chromium refuses to run as root with its sandbox
        self.process = subprocess.Popen([find_chromium()] + flags + ['about:blank'],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        port_file = os.path.join(profile, 'DevToolsActivePort')
        deadline = time.monotonic() + WAIT_LIMIT
        while not os.path.exists(port_file) or len(open(port_file).read().split('\n')) < 2:
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise BrowserError('Chromium did not start')
            time.sleep(0.05)
        port, path = open(port_file).read().split('\n')[:2]
        self.socket = websocket.create_connection('ws://127.0.0.1:%s%s' % (port, path), timeout=WAIT_LIMIT,
                                                  suppress_origin=True)
        self.next_id = 0
        self.events = []
        self.session = None
        target = self.call('Target.createTarget', url='about:blank', session=False)['targetId']
        self.session = self.call('Target.attachToTarget', targetId=target, flatten=True, session=False)['sessionId']
        self.call('Page.enable')
        self.call('Runtime.enable')

    def close(self):
        try:
            self.socket.close()
        finally:
            # The browser and the helper processes it started, which write into the profile folder.
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.process.wait()

    def _receive(self, timeout=WAIT_LIMIT):
        self.socket.settimeout(timeout)
        try:
            message = json.loads(self.socket.recv())
        except websocket.WebSocketTimeoutException:
            return {}
        if 'method' in message:
            self.events.append(message)
        return message

    def call(self, method, session=True, **params):
        self.next_id += 1
        request = {'id': self.next_id, 'method': method, 'params': params}
        if session and self.session:
            request['sessionId'] = self.session
        self.socket.send(json.dumps(request))
        while True:
            message = self._receive()
            if not message:
                raise BrowserError(method + ' got no answer')
            if message.get('id') == self.next_id:
                if 'error' in message:
                    raise BrowserError('%s: %s' % (method, message['error'].get('message')))
                return message.get('result', {})

    def wait_event(self, method, accept=lambda params: True):
        deadline = time.monotonic() + WAIT_LIMIT
        while True:
            for i, event in enumerate(self.events):
                if event['method'] == method and accept(event.get('params', {})):
                    return self.events.pop(i)['params']
            if time.monotonic() > deadline:
                raise BrowserError('no %s came' % method)
            self._receive(max(0.01, deadline - time.monotonic()))

    def evaluate(self, expression, gesture=True):
        """The value of a script run in the page; `gesture` runs it as if the user had just clicked
        (what the browser asks before it shows a file chooser)."""
        result = self.call('Runtime.evaluate', expression=expression, returnByValue=True, awaitPromise=True,
                           userGesture=gesture)
        if 'exceptionDetails' in result:
            raise BrowserError('%s: %s' % (expression[:60], result['exceptionDetails']))
        return result['result'].get('value')

    def wait_for(self, condition, what=None, gesture=True):
        deadline = time.monotonic() + WAIT_LIMIT
        while not self.evaluate(condition, gesture):
            if time.monotonic() > deadline:
                raise BrowserError('waited in vain for ' + (what or condition))
            time.sleep(0.02)

    def click(self, x, y):
        for kind in ('mouseMoved', 'mousePressed', 'mouseReleased'):
            self.call('Input.dispatchMouseEvent', type=kind, x=x, y=y, button='left' if kind != 'mouseMoved' else 'none',
                      clickCount=1 if kind != 'mouseMoved' else 0)

    def touch(self, x, y):
        """A finger's tap (the page's touch emulation on)."""
        self.call('Input.dispatchTouchEvent', type='touchStart', touchPoints=[{'x': x, 'y': y}])
        self.call('Input.dispatchTouchEvent', type='touchEnd', touchPoints=[])

    def press(self, key, code, key_code, modifiers=0, text=None):
        """A key pressed and released; `text` is what it types (Enter types '\\r')."""
        down = {'type': 'keyDown', 'text': text} if text else {'type': 'rawKeyDown'}
        for event in (down, {'type': 'keyUp'}):
            self.call('Input.dispatchKeyEvent', key=key, code=code, windowsVirtualKeyCode=key_code, modifiers=modifiers,
                      **event)

    def base64_of(self, expression):
        return base64.b64decode(self.evaluate(expression))
