// WebKit for the browser tests: Debian's WebKitGTK MiniBrowser in automation
// mode under an X server of the test's own (Xvfb), driven by
// WebKitWebDriver over plain W3C WebDriver. Every process is started here
// and stopped by its process id.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

const kMiniBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const kDriver = '/usr/bin/WebKitWebDriver';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function stopProcess(child, exited) {
  if (child.exitCode === null && child.signalCode === null) process.kill(child.pid, 'SIGTERM');
  return exited;
}

// An X server on a display it picks itself (-displayfd), so that tests
// running side by side never share one.
export async function startXvfb() {
  const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'],
                       { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const exited = new Promise((resolve) => server.once('exit', resolve));
  const display = await new Promise((resolve, reject) => {
    let text = '';
    server.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    server.once('exit', (code) => reject(new Error(`Xvfb exited (${code})`)));
  });
  return { display, stop: () => stopProcess(server, exited) };
}

async function freePort() {
  const probe = createServer();
  await new Promise((resolve) => probe.listen(0, '127.0.0.1', resolve));
  const { port } = probe.address();
  await new Promise((resolve) => probe.close(resolve));
  return port;
}

// One WebDriver session of a MiniBrowser with `env` (its DISPLAY and its
// PulseAudio server); WebKit under automation grants the microphone
// without asking.
export async function launchWebKit(env) {
  const port = await freePort();
  const driver = spawn(kDriver, [`--port=${port}`, '--host=127.0.0.1'],
                       { env, stdio: ['ignore', 'ignore', process.env.SIRKO_BROWSER_CONSOLE ? 'inherit' : 'ignore'] });
  const exited = new Promise((resolve) => driver.once('exit', resolve));
  const base = `http://127.0.0.1:${port}`;

  async function call(method, path, body) {
    const response = await fetch(base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) {
      const { error, message } = answer.value ?? {};
      throw new Error(`WebDriver ${method} ${path}: ${error}: ${message}`);
    }
    return answer.value;
  }

  let session;
  try {
    for (let tries = 0; ; ++tries) {
      try {
        session = await call('POST', '/session', { capabilities: { alwaysMatch: {
          browserName: 'MiniBrowser',
          'webkitgtk:browserOptions': {
            binary: kMiniBrowser,
            args: ['--automation', '--enable-media-stream=true', '--enable-webaudio=true'],
          },
        } } });
        break;
      } catch (error) {
        // The driver may not listen yet.
        if (tries === 50 || driver.exitCode !== null || !/fetch failed/.test(error.message)) throw error;
        await sleep(100);
      }
    }
  } catch (error) {
    await stopProcess(driver, exited);
    throw error;
  }
  const id = session.sessionId;
  const at = (path) => `/session/${id}${path}`;

  return {
    version: session.capabilities.browserVersion,
    goto: (url) => call('POST', at('/url'), { url }),
    // `script` is a function's source, called with `args`; what it returns
    // (or the promise it returns settles to) comes back.
    evaluate(script, ...args) {
      return call('POST', at('/execute/async'), {
        script: `const done = arguments[arguments.length - 1];
                 Promise.resolve((${script})(...Array.from(arguments).slice(0, -1)))
                   .then((value) => done({ value }), (error) => done({ error: String(error) }));`,
        args,
      }).then((answer) => {
        if (answer && answer.error !== undefined) throw new Error(answer.error);
        return answer.value;
      });
    },
    // Polls `script` until it gives a value that is not undefined or false.
    async waitFor(script, timeout = 30000, ...args) {
      const until = Date.now() + timeout;
      for (;;) {
        const value = await this.evaluate(script, ...args);
        if (value !== undefined && value !== null && value !== false) return value;
        if (Date.now() > until) throw new Error(`gave up waiting for ${script}`);
        await sleep(100);
      }
    },
    // A real click on the element `selector` finds: a user gesture.
    async click(selector) {
      const element = await call('POST', at('/element'), { using: 'css selector', value: selector });
      await call('POST', at(`/element/${Object.values(element)[0]}/click`), {});
    },
    async close() {
      try {
        await call('DELETE', at(''));
      } finally {
        await stopProcess(driver, exited);
      }
    },
  };
}

// WebDriver runs no script before a page's own: `html` with the page
// runner's watch (harness.mjs's pageWatch) as its first script, inline.
export function withWatch(html, pageWatch) {
  return html.replace(/<title>/i, `<script>(${pageWatch})();</script>\n$&`);
}
