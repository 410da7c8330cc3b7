// The Node peer of device_adb_bench: the same shell command through the same adb server
// with @devicefarmer/adbkit. Usage: node device_adb_adbkit.js PORT SERIAL ITERATIONS COMMAND
// Prints the median seconds of one round trip.
const path = require('path');
const os = require('os');
const nodeDir = process.env.TOLVANE_NODE_DIR || path.join(os.homedir(), '.cache', 'tolvane', 'node');
const { Adb } = require(path.join(nodeDir, 'node_modules', '@devicefarmer', 'adbkit'));

async function main() {
  const [port, serial, iterations, command] = [Number(process.argv[2]), process.argv[3], Number(process.argv[4]), process.argv[5]];
  const client = Adb.createClient({ port });
  const device = client.getDevice(serial);
  await Adb.util.readAll(await device.shell(command)); // warm up
  const times = [];
  for (let i = 0; i < iterations; i++) {
    const start = process.hrtime.bigint();
    const output = await Adb.util.readAll(await device.shell(command));
    times.push(Number(process.hrtime.bigint() - start) / 1e9);
    if (output.length === 0) throw new Error('empty output');
  }
  times.sort((a, b) => a - b);
  console.log(times[Math.floor(times.length / 2)]);
}
main().catch((e) => { console.error(e); process.exit(1); });
