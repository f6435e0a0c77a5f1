// SPDX-License-Identifier: MIT
// `tolvik serve` against a second broker and a second client library: aedes, and MQTT.js in
// the role of Home Assistant or Node-RED. The board is the real simulator on a pseudo-terminal.
'use strict';

const { test, beforeEach, afterEach } = require('node:test');
const { Scene, pollUntil, statesOf, replayOf, waitForRetained, assert } = require('./support');

const Topic = 'lab/mqtt-js';
let scene;

beforeEach(async () => {
  scene = new Scene();
  await scene.startBroker();
  await scene.startBoard();
});

afterEach(async (context) => {
  if (context.passed === false) console.log(scene.logs());
  await scene.end();
});

// Up, replayed and its states on the broker.
async function panelUp(value) {
  scene.startPanel(Topic, value);
  await scene.waitForBoard(0, replayOf(value));
  await waitForRetained(scene, Topic, statesOf(Topic, value));
}

test('a new subscriber gets every state retained', async () => {
  await panelUp(5);
  const seen = await waitForRetained(scene, Topic, statesOf(Topic, 5));
  for (const [topic, payload] of Object.entries(statesOf(Topic, 5))) assert.equal(seen[topic], payload, topic);
});

test('ON, OFF, TOGGLE and PULSE reach the board and come back as states', async () => {
  await panelUp(5);
  const watcher = await scene.client(`${Topic}/relay/+`);
  const commands = [
    { relay: 2, payload: 'ON', wire: ['R2=1s'], state: 'ON' },
    { relay: 1, payload: 'OFF', wire: ['R1=0s'], state: 'OFF' },
    { relay: 3, payload: 'TOGGLE', wire: ['R3=0s'], state: 'OFF' },
    { relay: 3, payload: 'TOGGLE', wire: ['R3=1s'], state: 'ON' },
    { relay: 4, payload: 'PULSE 200', wire: ['R4=1s', 'R4=0s'], state: 'OFF' },
  ];
  for (const command of commands) {
    const before = scene.received().length;
    const heard = watcher.messages.length;
    await watcher.publishAsync(`${Topic}/relay/${command.relay}/set`, command.payload, { qos: 1 });
    await scene.waitForBoard(before, command.wire);
    const state = `${Topic}/relay/${command.relay}`;
    await pollUntil(() => watcher.messages.slice(heard).some((m) => m.topic === state && m.payload === command.state),
      `${state} says ${command.state} after ${command.payload}`);
  }
  // The pulse's start was announced too, not only its return.
  assert.ok(watcher.messages.some((m) => m.topic === `${Topic}/relay/4` && m.payload === 'ON'));
  await waitForRetained(scene, Topic, statesOf(Topic, 0b0110));
});

test('a killed panel is offline by its last will', async () => {
  await panelUp(5);
  const watcher = await scene.client(`${Topic}/availability`);
  await pollUntil(() => watcher.latest(`${Topic}/availability`) === 'online', 'online first');
  await scene.panel.stop('SIGKILL');
  await pollUntil(() => watcher.latest(`${Topic}/availability`) === 'offline', 'offline after kill -9');
  await waitForRetained(scene, Topic, { [`${Topic}/availability`]: 'offline' });
});

test('after a broker restart the panel reconnects, publishes everything again and takes commands', async () => {
  await panelUp(5);
  const port = scene.port;
  await scene.broker.stop('SIGKILL');
  await scene.startBroker(port);
  // The restarted broker kept nothing: whatever it holds, the panel sent again.
  await waitForRetained(scene, Topic, statesOf(Topic, 5));
  const watcher = await scene.client(`${Topic}/relay/8`);
  const before = scene.received().length;
  await watcher.publishAsync(`${Topic}/relay/8/set`, 'ON', { qos: 1 });
  await scene.waitForBoard(before, ['R8=1s']);
  await pollUntil(() => watcher.latest(`${Topic}/relay/8`) === 'ON', 'relay 8 says ON');
});
