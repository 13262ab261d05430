// Makes the one file of the page: page.html with the style, the ZIP library (fflate, from
// node_modules as package-lock.json pins it), the core (n88core.js, and n88core.wasm beside it
// compressed with zlib and written as base64), the strings and the page's script put in where it
// names them.
'use strict';
const fs = require('fs');
const path = require('path');

const [core, output] = process.argv.slice(2);
const here = __dirname;
const read = (file) => fs.readFileSync(path.join(here, file), 'utf8');
const fflatePath = path.join(here, 'node_modules', 'fflate', 'umd', 'index.js');
if (!fs.existsSync(fflatePath)) {
  console.error('web/node_modules/fflate is missing: run "npm ci" in web/ first');
  process.exit(1);
}
// A script's text must not close its own element.
const script = (text) => text.replace(/<\/script/gi, '<\\/script');
const fflate = require(fflatePath);
const wasm = fs.readFileSync(core.replace(/\.js$/, '.wasm'));
const packed = Buffer.from(fflate.zlibSync(wasm, { level: 9 })).toString('base64');
const parts = {
  '/*STYLE*/': read('style.css'),
  '/*FFLATE*/': script(fs.readFileSync(fflatePath, 'utf8')),
  '/*CORE*/': script(fs.readFileSync(core, 'utf8')) + '\nconst N88_CORE_WASM = "' + packed + '";\n',
  '/*STRINGS*/': script(read('strings.js')),
  '/*APP*/': script(read('app.js')),
};
let page = read('page.html');
for (const [mark, text] of Object.entries(parts)) {
  if (!page.includes(mark)) throw new Error('page.html has no ' + mark);
  page = page.split(mark).join(text);
}
fs.writeFileSync(output, page);
console.log('n88disk.html: ' + fs.statSync(output).size + ' bytes');
