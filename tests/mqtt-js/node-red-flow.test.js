// SPDX-License-Identifier: MIT
// The Node-RED flow of docs/node-red-flow.json, played without Node-RED: exactly the messages
// its inject nodes send through its mqtt out nodes, and exactly its mqtt in subscriptions, by
// MQTT.js against aedes and a real `tolvik serve`, with the placeholder base topic replaced.
'use strict';

const fs = require('node:fs');
const { test, after } = require('node:test');
const { Scene, pollUntil, statesOf, replayOf, waitForRetained, assert } = require('./support');

const Placeholder = 'tolvik/PANEL';
const Topic = 'lab/node-red';
const flow = JSON.parse(fs.readFileSync(process.env.TOLVIK_FLOW, 'utf8'));
const byId = new Map(flow.map((node) => [node.id, node]));
const ofType = (type) => flow.filter((node) => node.type === type);
const based = (topic) => topic.replace(Placeholder, Topic);

// Each inject's message as its mqtt out sends it, in the flow's order.
function commands() {
  const sent = [];
  for (const inject of ofType('inject'))
    for (const target of inject.wires.flat().map((id) => byId.get(id)).filter((node) => node.type === 'mqtt out'))
      sent.push({ name: inject.name, topic: based(target.topic || inject.topic), payload: inject.payload });
  return sent;
}

// What the board is sent for `payload` to a relay at `on`, and whether it is on afterwards.
function wireOf(relay, payload, on) {
  const command = (state) => `R${relay}=${state ? 1 : 0}s`;
  if (payload === 'ON') return { wire: [command(true)], on: true };
  if (payload === 'OFF') return { wire: [command(false)], on: false };
  if (payload === 'TOGGLE') return { wire: [command(!on)], on: !on };
  if (/^PULSE \d+$/.test(payload)) return { wire: [command(!on), command(on)], on };
  throw new Error(`the flow sends ${payload}, which no test here expects`);
}

test('the flow is whole: one broker, every inject and mqtt node wired, the placeholder in every topic', () => {
  const brokers = ofType('mqtt-broker');
  assert.equal(brokers.length, 1);
  const mqttNodes = [...ofType('mqtt out'), ...ofType('mqtt in')];
  assert.ok(ofType('mqtt out').length > 0 && ofType('mqtt in').length > 0);
  for (const node of mqttNodes) {
    assert.equal(node.broker, brokers[0].id, node.name);
    assert.ok(node.topic.startsWith(`${Placeholder}/`), node.topic);
  }
  for (const inject of ofType('inject')) {
    assert.equal(inject.payloadType, 'str', inject.name);
    assert.ok(inject.wires.flat().some((id) => byId.get(id)?.type === 'mqtt out'), inject.name);
  }
  for (const input of ofType('mqtt in'))
    assert.ok(input.wires.flat().some((id) => byId.get(id)?.type === 'debug'), input.name);
  const payloads = new Set(commands().map((command) => command.payload.split(' ')[0]));
  assert.deepEqual([...payloads].sort(), ['OFF', 'ON', 'PULSE', 'TOGGLE']);
});

test("the flow's commands reach the board and its subscriptions hear the states", async () => {
  const scene = new Scene();
  after(() => scene.end());
  await scene.startBroker();
  await scene.startBoard();
  scene.startPanel(Topic, 0);
  await scene.waitForBoard(0, replayOf(0));
  await waitForRetained(scene, Topic, statesOf(Topic, 0));

  const subscriptions = [];
  for (const input of ofType('mqtt in')) subscriptions.push({ input, client: await scene.client(based(input.topic)) });
  const sender = await scene.client(`${Topic}/unused`);
  let value = 0;
  for (const command of commands()) {
    const relay = Number(/\/relay\/(\d)\/set$/.exec(command.topic)?.[1]);
    assert.ok(relay >= 1 && relay <= 8, `${command.name}: ${command.topic} is a relay's command topic`);
    const on = ((value >> (relay - 1)) & 1) === 1;
    const expected = wireOf(relay, command.payload, on);
    const before = scene.received().length;
    await sender.publishAsync(command.topic, command.payload, { qos: 1 });
    await scene.waitForBoard(before, expected.wire);
    value = expected.on ? value | (1 << (relay - 1)) : value & ~(1 << (relay - 1));
    const state = `${Topic}/relay/${relay}`;
    const hearing = subscriptions.filter(({ input }) => matches(based(input.topic), state));
    assert.ok(hearing.length > 0, `a subscription of the flow hears ${state}`);
    for (const { client } of hearing)
      await pollUntil(() => client.latest(state) === (expected.on ? 'ON' : 'OFF'), `${command.name}: ${state}`);
  }
  // Every subscription heard what its topics hold: availability, link, relays.
  const states = statesOf(Topic, value);
  for (const { input, client } of subscriptions) {
    const topics = Object.keys(states).filter((topic) => matches(based(input.topic), topic));
    assert.ok(topics.length > 0, `${input.name} subscribes to a topic of the panel`);
    for (const topic of topics)
      await pollUntil(() => client.latest(topic) === states[topic], `${input.name} hears ${topic} = ${states[topic]}`);
  }
});

// Whether an MQTT filter (with + and #) matches a topic.
function matches(filter, topic) {
  const f = filter.split('/');
  const t = topic.split('/');
  for (let i = 0; i < f.length; ++i) {
    if (f[i] === '#') return true;
    if (i >= t.length || (f[i] !== '+' && f[i] !== t[i])) return false;
  }
  return f.length === t.length;
}
