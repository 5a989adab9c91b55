// The Node baseline of the cefQuery round trip: a parent and a child forked
// with child_process exchange COUNT query texts and their answers as IPC
// messages, one round trip at a time, as a test tool in Node would talk to a
// process of its own. Prints the nanoseconds of the round trips (the
// processes' start-up not included).
//
//   node node_ipc.js COUNT
'use strict';
const {fork} = require('child_process');

if (process.argv[3] === 'child') {
  process.on('message', () => process.send('pong'));
  process.on('disconnect', () => process.exit(0));
} else {
  const count = Number(process.argv[2]);
  if (!(count > 0)) {
    console.error('usage: node node_ipc.js COUNT');
    process.exit(2);
  }
  const child = fork(__filename, [String(count), 'child']);
  let left = count;
  let start;
  child.on('message', () => {
    if (start === undefined) {
      // The first answer only says the child is up.
      start = process.hrtime.bigint();
    } else if (--left === 0) {
      console.log(String(process.hrtime.bigint() - start));
      child.disconnect();
      return;
    }
    child.send('ping');
  });
  child.send('ping');
}
