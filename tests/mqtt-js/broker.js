// SPDX-License-Identifier: MIT
// An aedes broker on 127.0.0.1: `node broker.js [PORT]`, PORT 0 or none for a free one. Prints
// "listening PORT" once it takes connections, and keeps nothing across a restart.
'use strict';

const net = require('node:net');
const aedes = require('aedes')();

const server = net.createServer(aedes.handle);
server.on('error', (error) => {
  console.error(`broker: ${error.message}`);
  process.exit(1);
});
server.listen(Number(process.argv[2] || 0), '127.0.0.1', () => {
  console.log(`listening ${server.address().port}`);
});
aedes.on('client', (client) => console.log(`client ${client.id} connected`));
aedes.on('clientDisconnect', (client) => console.log(`client ${client.id} disconnected`));
