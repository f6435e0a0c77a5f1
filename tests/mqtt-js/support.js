// SPDX-License-Identifier: MIT
// What the MQTT.js tests share: a folder of their own, the aedes broker, the board simulator
// and `tolvik serve` as real child processes, and polling for an outcome.
'use strict';

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const mqtt = require('mqtt');

const Deadline = 10000; // generous: a slow machine must not fail a test

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (ctest sets it; see tests/mqtt-js/CMakeLists.txt)`);
  return value;
}

async function pollUntil(condition, what, deadline = Deadline) {
  const end = Date.now() + deadline;
  for (;;) {
    if (await condition()) return;
    if (Date.now() > end) throw new Error(`not within ${deadline} ms: ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// A child whose output goes to a file of the folder, ended when the test ends.
class Child {
  constructor(command, args, log, env = process.env) {
    this.log = log;
    const out = fs.openSync(log, 'w');
    this.process = spawn(command, args, { stdio: ['ignore', out, out], env });
    fs.closeSync(out);
    this.exited = new Promise((resolve) => this.process.on('exit', (code, signal) => resolve({ code, signal })));
  }

  output() {
    return fs.readFileSync(this.log, 'utf8');
  }

  async stop(signal = 'SIGTERM') {
    if (this.process.exitCode === null && this.process.signalCode === null) this.process.kill(signal);
    return this.exited;
  }
}

class Scene {
  constructor() {
    this.folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvik-mqtt-js-'));
    this.children = [];
    this.clients = [];
    this.clientsMade = 0; // for ids no two clients share
  }

  child(command, args, name, env) {
    const child = new Child(command, args, path.join(this.folder, name), env);
    this.children.push(child);
    return child;
  }

  // aedes on `port`, or on a free one; resolves once it listens.
  async startBroker(port = 0) {
    this.broker = this.child(process.execPath, [path.join(__dirname, 'broker.js'), String(port)], 'broker.log');
    let listening = null;
    await pollUntil(() => (listening = /^listening (\d+)$/m.exec(this.broker.output())) !== null,
      `the broker listens: ${this.broker.output()}`);
    this.port = Number(listening[1]);
    return this.port;
  }

  async startBoard() {
    this.boardLink = path.join(this.folder, 'board');
    this.board = this.child(required('TOLVIK_BOARD'), [this.boardLink, '--log'], 'board.log');
    await pollUntil(() => this.board.output().includes(`ready ${this.boardLink}\n`),
      `the board simulator is ready: ${this.board.output()}`);
  }

  // What the board received, one entry per command ("R3=1s"); anything malformed as the first
  // word of its report, so a broken stream never matches.
  received() {
    return this.board.output().split('\n')
      .filter((line) => line.length > 24 && line[4] === '-' && line[10] === 'T' && line[23] === ' ')
      .map((line) => line.slice(24).split(' ')[0]);
  }

  receivedSince(before) {
    return this.received().slice(before);
  }

  async waitForBoard(before, expected) {
    await pollUntil(() => JSON.stringify(this.receivedSince(before)) === JSON.stringify(expected),
      `the board received ${JSON.stringify(expected)}, has ${JSON.stringify(this.receivedSince(before))}`);
  }

  // `tolvik serve` with relays `value` on, a client of the broker with base topic `topic`.
  startPanel(topic, value) {
    const program = path.join(this.folder, 'tolvik');
    if (!fs.existsSync(program)) fs.copyFileSync(required('TOLVIK_PANEL'), program);
    fs.chmodSync(program, 0o755);
    fs.writeFileSync(path.join(this.folder, 'TOLVIK.ini'),
      `[Serial]\nCom=${this.boardLink}\nBaudRate=9600\n\n[Output]\nValue=${value}\n\n` +
      `[Mqtt]\nHost=127.0.0.1\nPort=${this.port}\nTopic=${topic}\n`);
    const runtime = path.join(this.folder, 'runtime');
    fs.mkdirSync(runtime, { recursive: true, mode: 0o700 });
    const env = { ...process.env, XDG_RUNTIME_DIR: runtime, QT_QPA_PLATFORM: '' };
    for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS']) delete env[name];
    this.panel = this.child(program, ['serve'], 'serve.log', env);
    return this.panel;
  }

  // An MQTT.js client that records every message it gets under `filter`.
  async client(filter) {
    const client = await mqtt.connectAsync(`mqtt://127.0.0.1:${this.port}`, {
      clientId: `mqtt-js-${++this.clientsMade}-${process.pid}`,
      reconnectPeriod: 200,
      connectTimeout: 5000,
    });
    this.clients.push(client);
    client.messages = []; // { topic, payload, retain } in order of arrival
    client.on('message', (topic, payload, packet) => {
      client.messages.push({ topic, payload: payload.toString(), retain: packet.retain });
    });
    client.latest = (topic) => {
      const found = client.messages.findLast((message) => message.topic === topic);
      return found ? found.payload : undefined;
    };
    await client.subscribeAsync(filter, { qos: 1 });
    return client;
  }

  async end() {
    for (const client of this.clients) await client.endAsync(true);
    for (const child of this.children.reverse()) await child.stop('SIGKILL');
    fs.rmSync(this.folder, { recursive: true, force: true });
  }

  // Logs worth seeing when an assertion fails.
  logs() {
    return this.children.map((child) => `--- ${path.basename(child.log)}\n${child.output()}`).join('\n');
  }
}

// The panel's retained states for relays `value` on and a link `link`: topic -> payload.
function statesOf(topic, value, link = 'open') {
  const states = { [`${topic}/availability`]: 'online', [`${topic}/link`]: link };
  for (let relay = 1; relay <= 8; ++relay) states[`${topic}/relay/${relay}`] = (value >> (relay - 1)) & 1 ? 'ON' : 'OFF';
  return states;
}

// The eight commands of a replay of `value`, relay 1 first.
function replayOf(value) {
  const commands = [];
  for (let relay = 1; relay <= 8; ++relay) commands.push(`R${relay}=${(value >> (relay - 1)) & 1}s`);
  return commands;
}

// What a fresh subscriber to `topic`/# gets as retained at once: topic -> payload, once the
// broker holds `expected`.
async function waitForRetained(scene, topic, expected) {
  let seen = {};
  await pollUntil(async () => {
    const client = await scene.client(`${topic}/#`);
    await new Promise((resolve) => setTimeout(resolve, 50));
    seen = {};
    for (const message of client.messages) if (message.retain) seen[message.topic] = message.payload;
    scene.clients.splice(scene.clients.indexOf(client), 1);
    await client.endAsync(true);
    return Object.entries(expected).every(([name, payload]) => seen[name] === payload);
  }, `retained ${JSON.stringify(expected)}, seen ${JSON.stringify(seen)}`);
  return seen;
}

module.exports = { Scene, pollUntil, statesOf, replayOf, waitForRetained, assert };
