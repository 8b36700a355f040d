// The debug adapter driven by the editors' own client library (DebugClient of
// @vscode/debugadapter-testsupport): `morlac debug` over standard input and
// output, and the debug port over TCP through dap_attach_harness.
//
// Run by client_test.py, which installs the library and sets MORLAC,
// HARNESS, WORK (a scratch folder) and NODE_PATH.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const cp = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const readline = require('node:readline');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const MORLAC = process.env.MORLAC;
const HARNESS = process.env.HARNESS;
const WORK = process.env.WORK;

// Line numbers are those of the text.
const PROGRAM = [
  'Start()',                                        // 1
  '',                                               // 2
  'Function Start()',                               // 3
  '   Local nTotal := 0',                           // 4
  '   Local aList := {1, {2, "x"}, .T.}',           // 5
  '   ConOut("start")',                             // 6
  '   nTotal := Add(2, 3)',                         // 7
  '   ConOut("total " + AllTrim(Str(nTotal)))',     // 8
  '   nTotal := Inspect(aList)',                    // 9
  '   ConOut("done " + AllTrim(Str(nTotal)))',      // 10
  '   Spin()',                                      // 11
  '   Return nTotal',                               // 12
  '',                                               // 13
  'Static Function Add(a, b)',                      // 14
  '   Local c := a + b',                            // 15
  '   Return c',                                    // 16
  '',                                               // 17
  'Static Function Inspect(aData)',                 // 18
  '   Local oObj := JsonObject():New()',            // 19
  '   Local aNested',                               // 20
  '   oObj["name"] := "morlac"',                    // 21
  '   aNested := {aData, oObj}',                    // 22
  '   ConOut(Len(aNested))',                        // 23
  '   Return Add(Len(aNested), 1)',                 // 24
  '',                                               // 25
  'Static Function Spin()',                         // 26
  '   Local nStart := Seconds()',                   // 27
  '   ConOut("spinning")',                          // 28
  '   While Seconds() - nStart < 3',                // 29
  '      nStart := nStart',                         // 30
  '   EndDo',                                       // 31
  '   ConOut("spun")',                              // 32
  '   Return Nil',                                  // 33
].join('\n') + '\n';

function writeProgram(name, text) {
  const file = path.join(WORK, name);
  fs.writeFileSync(file, text);
  return file;
}

// Every "output" event body, from the start of the session.
function collectOutput(dc) {
  const seen = [];
  dc.on('output', (event) => seen.push(event.body));
  seen.text = (category) => seen.filter((b) => b.category === category).map((b) => b.output).join('');
  return seen;
}

// Waits until the collected output of a category contains text.
async function outputContaining(dc, seen, category, text, ms = 20000) {
  const deadline = Date.now() + ms;
  while (!seen.text(category).includes(text)) {
    if (Date.now() > deadline) throw new Error(`no ${category} output ${JSON.stringify(text)}: ${JSON.stringify(seen.text(category))}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// Waits for an event with a time limit of our own (DebugClient keeps none
// over TCP).
function eventWithin(dc, name, ms = 20000) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no '${name}' event after ${ms} ms`)), ms);
    dc.once(name, (event) => {
      clearTimeout(timer);
      resolve(event);
    });
  });
}

// Sends a request and waits for the "stopped" event it leads to (which may
// come before its response).
async function stopAfter(dc, send) {
  const stopped = eventWithin(dc, 'stopped');
  await send();
  return (await stopped).body;
}

async function topFrames(dc) {
  const trace = await dc.stackTraceRequest({ threadId: 1 });
  return trace.body.stackFrames.map((f) => `${f.name}:${f.line}`).join(' ');
}

async function variables(dc, reference) {
  const answer = await dc.variablesRequest({ variablesReference: reference });
  return answer.body.variables;
}

// The whole debugging session, the same in both modes. start() runs the
// program once configuration is done; programPath is what frames must name.
async function debugSession(dc, programPath, { begin, afterConfiguration }) {
  const seen = collectOutput(dc);
  const initialized = eventWithin(dc, 'initialized');
  const init = await dc.initializeRequest();
  assert.equal(init.body.supportsConfigurationDoneRequest, true);
  await initialized;
  await begin();

  const set = await dc.setBreakpointsRequest({
    source: { path: programPath },
    breakpoints: [{ line: 7 }, { line: 23 }],
  });
  assert.deepEqual(set.body.breakpoints.map((b) => [b.verified, b.line]), [[true, 7], [true, 23]]);

  const firstStop = eventWithin(dc, 'stopped');
  await dc.configurationDoneRequest();
  await afterConfiguration();
  assert.equal((await firstStop).body.reason, 'breakpoint');
  assert.equal((await firstStop).body.threadId, 1);

  const trace = await dc.stackTraceRequest({ threadId: 1 });
  const top = trace.body.stackFrames[0];
  assert.equal(top.source.path, programPath);
  assert.equal(top.source.name, path.basename(programPath));
  assert.equal(trace.body.totalFrames, 2);
  assert.equal(await topFrames(dc), 'Start:7 main:1');
  const threads = await dc.threadsRequest();
  assert.deepEqual(threads.body.threads, [{ id: 1, name: 'main' }]);

  // Step over the call of Add, then into Inspect.
  assert.equal((await stopAfter(dc, () => dc.nextRequest({ threadId: 1 }))).line, 8);
  assert.equal((await stopAfter(dc, () => dc.nextRequest({ threadId: 1 }))).line, 9);
  const into = await stopAfter(dc, () => dc.stepInRequest({ threadId: 1 }));
  assert.deepEqual([into.reason, into.line], ['step', 19]);
  assert.equal(await topFrames(dc), 'Inspect:19 Start:9 main:1');

  // At the breakpoint in Inspect: a nested array and an object.
  const atInspect = await stopAfter(dc, () => dc.continueRequest({ threadId: 1 }));
  assert.deepEqual([atInspect.reason, atInspect.line], ['breakpoint', 23]);
  const scopes = await dc.scopesRequest({ frameId: 0 });
  assert.deepEqual(scopes.body.scopes, [{ name: 'Locals', variablesReference: 1000, expensive: false }]);
  const locals = await variables(dc, scopes.body.scopes[0].variablesReference);
  assert.deepEqual(locals.map((v) => [v.name, v.value, v.type, v.variablesReference]), [
    ['aData', '{1, {2, x}, .T.}', 'A', 0],
    ['oObj', 'Object:JsonObject', 'J', 0],
    ['aNested', '{{1, {2, x}, .T.}, Object:JsonObject}', 'A', 0],
  ]);
  const callerScopes = await dc.scopesRequest({ frameId: 1 });
  const callerLocals = await variables(dc, callerScopes.body.scopes[0].variablesReference);
  assert.deepEqual(callerLocals.map((v) => `${v.name}=${v.value}`), ['nTotal=5', 'aList={1, {2, x}, .T.}']);

  // Over to the return line, into Add, and out of it: Inspect's return
  // carries no line of its own, so the step ends in Start.
  assert.equal((await stopAfter(dc, () => dc.nextRequest({ threadId: 1 }))).line, 24);
  const inAdd = await stopAfter(dc, () => dc.stepInRequest({ threadId: 1 }));
  assert.equal(inAdd.line, 15);
  assert.equal(await topFrames(dc), 'Add:15 Inspect:24 Start:9 main:1');
  assert.deepEqual((await variables(dc, 1000)).map((v) => `${v.name}=${v.value}`), ['a=2', 'b=1', 'c=Nil']);
  const out = await stopAfter(dc, () => dc.stepOutRequest({ threadId: 1 }));
  assert.deepEqual([out.reason, out.line], ['step', 9]);
  assert.equal(await topFrames(dc), 'Start:9 main:1');

  // Into the long loop, where a pause finds it.
  await dc.continueRequest({ threadId: 1 });
  await outputContaining(dc, seen, 'stdout', 'spinning\n');
  const paused = await stopAfter(dc, () => dc.pauseRequest({ threadId: 1 }));
  assert.equal(paused.reason, 'pause');
  assert.ok(paused.line >= 28 && paused.line <= 31, `paused at ${paused.line}`);  // just after ConOut, or in the loop
  assert.match(await topFrames(dc), /^Spin:(28|29|30|31) Start:11 main:1$/);

  // On to the end.
  const terminated = eventWithin(dc, 'terminated');
  const exited = eventWithin(dc, 'exited');
  await dc.continueRequest({ threadId: 1 });
  await terminated;
  assert.equal((await exited).body.exitCode, 0);
  assert.equal(seen.text('stdout'), 'start\ntotal 5\n2\ndone 3\nspinning\nspun\n');
  assert.equal(seen.text('stderr'), '');
}

// Starts `morlac debug` under a DebugClient and resolves with it and the
// adapter's exit once it ends.
async function adapterProcess() {
  const dc = new DebugClient(MORLAC, 'debug', 'morlac', { cwd: WORK });
  dc.defaultTimeout = 20000;
  await dc.start();
  const child = dc._adapterProcess;
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const ended = new Promise((resolve) => child.on('exit', (code) => resolve({ code, stderr: () => stderr })));
  return { dc, ended };
}

test('launch: breakpoints, steps, frames, variables, pause, output and exit through morlac debug', async () => {
  const program = writeProgram('prog.prw', PROGRAM);
  const { dc, ended } = await adapterProcess();
  await debugSession(dc, program, {
    begin: () => dc.launchRequest({ program, stopOnEntry: false }),
    afterConfiguration: async () => {},
  });
  await dc.disconnectRequest();
  const { code } = await ended;
  assert.equal(code, 0);
});

test('launch: stop on entry, a run error and its exit code', async () => {
  const program = writeProgram('failing.prw', 'ConOut("before")\nUserException("it broke")\n');
  const { dc, ended } = await adapterProcess();
  const seen = collectOutput(dc);
  await dc.initializeRequest();
  await dc.launchRequest({ program, stopOnEntry: true });
  const entry = eventWithin(dc, 'stopped');
  await dc.configurationDoneRequest();
  assert.deepEqual([(await entry).body.reason, (await entry).body.line], ['entry', 1]);
  const exited = eventWithin(dc, 'exited');
  await dc.continueRequest({ threadId: 1 });
  assert.equal((await exited).body.exitCode, 1);
  assert.equal(seen.text('stdout'), 'before\n');
  assert.match(seen.text('stderr'), /it broke\n$/);
  await dc.disconnectRequest();
  assert.equal((await ended).code, 0);
});

test('launch: a compile error fails the launch and ends the session', async () => {
  const program = writeProgram('broken.prw', 'x := := 1\n');
  const { dc, ended } = await adapterProcess();
  await dc.initializeRequest();
  const terminated = eventWithin(dc, 'terminated');
  await assert.rejects(dc.launchRequest({ program }), /^Error: compile error: parser error: /);
  await terminated;
  // The editor closing the adapter's input without a disconnect is an error.
  dc._adapterProcess.stdin.end();
  const { code, stderr } = await ended;
  assert.equal(code, 1);
  assert.equal(stderr(), 'Error: EOF\n');
});

// The attach harness: its port, and a way to start browser sessions and read
// how they ended.
async function startHarness(program) {
  const child = cp.spawn(HARNESS, [program], { cwd: WORK, stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const waiting = [];
  const sessions = [];
  let port;
  const portSeen = new Promise((resolve) => {
    lines.on('line', (line) => {
      if (line.startsWith('port ')) {
        port = Number(line.slice(5));
        resolve();
      } else if (line.startsWith('session ')) {
        sessions.push(line);
        while (waiting.length) waiting.shift()();
      }
    });
  });
  await portSeen;
  return {
    port,
    child,
    startSession: () => child.stdin.write('session\n'),
    // The report line of the n-th session to end (from 1).
    sessionEnd: async (n) => {
      while (sessions.length < n) await new Promise((resolve) => waiting.push(resolve));
      return sessions[n - 1];
    },
    stop: () =>
      new Promise((resolve) => {
        child.on('exit', (code) => resolve(code));
        child.stdin.end();
      }),
  };
}

// Resolves true when the server closes a fresh connection without a word.
function refusedConnection(port) {
  return new Promise((resolve) => {
    const socket = net.createConnection(port, '127.0.0.1');
    let data = '';
    socket.on('data', (chunk) => (data += chunk));
    const timer = setTimeout(() => {
      socket.destroy();
      resolve(false);
    }, 10000);
    socket.on('close', () => {
      clearTimeout(timer);
      resolve(data === '');
    });
    socket.on('error', () => {});
  });
}

test('attach over TCP: the same session against a browser session of web mode', async () => {
  const program = writeProgram('served.prw', PROGRAM);
  const harness = await startHarness(program);
  const dc = new DebugClient('node', '', 'morlac');
  await dc.start(harness.port);
  try {
    await debugSession(dc, program, {
      begin: () => dc.attachRequest({}),
      afterConfiguration: async () => {
        // A second editor is turned away while this one is attached.
        assert.equal(await refusedConnection(harness.port), true);
        harness.startSession();
      },
    });
    assert.equal(await harness.sessionEnd(1), 'session bound=1 exit=0 output="start\\ntotal 5\\n2\\ndone 3\\nspinning\\nspun\\n"');

    // The next browser session is bound to the same editor, breakpoints
    // and all; when the editor leaves, the session runs on to its end.
    const stopped = eventWithin(dc, 'stopped');
    harness.startSession();
    assert.equal((await stopped).body.line, 7);
    await dc.disconnectRequest();
    assert.match(await harness.sessionEnd(2), /^session bound=1 exit=0 /);
  } finally {
    dc.stopAdapter();
    assert.equal(await harness.stop(), 0);
  }
});
