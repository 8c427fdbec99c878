// Reads a kestrin.log with the npm logfmt package, as a log tool would, and
// prints each record for the C++ tests: a line "record", then one line per
// key, "key<TAB>type<TAB>value as UTF-8 hex", type s (string), b (boolean)
// or n (null), keys in the order the reader gives them.
//
//   node read.mjs LOG [OUT]      OUT is written whole, through a rename
import fs from 'node:fs';
import logfmt from 'logfmt';

const [log, out] = process.argv.slice(2);
let text = '';
for (const line of fs.readFileSync(log, 'utf8').split('\r\n')) {
  if (line === '') continue;
  text += 'record\n';
  for (const [key, value] of Object.entries(logfmt.parse(line))) {
    const type = value === null ? 'n' : typeof value === 'boolean' ? 'b' : 's';
    text += `${key}\t${type}\t${Buffer.from(String(value), 'utf8').toString('hex')}\n`;
  }
}
if (out) {
  fs.writeFileSync(`${out}.part`, text);
  fs.renameSync(`${out}.part`, out);
} else {
  process.stdout.write(text);
}
