// The commands the README and the documentation show exist as written:
// every script they run is there and executable, every `sirko-audio`
// command and option they use is one the tool's help lists, and every
// link between the pages leads to a file.
//   node tests/tools/docs_commands.mjs SIRKO_AUDIO_BINARY
import { execFileSync } from 'node:child_process';
import { accessSync, constants, existsSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const tool = process.argv[2];
const pages = ['README.md', 'CHANGELOG.md', 'web/README.md',
  ...readdirSync(path.join(top, 'docs')).filter((name) => name.endsWith('.md')).map((name) => `docs/${name}`)];

const faults = [];
const helps = new Map();
function helpOf(command) {
  if (!helps.has(command)) {
    let text = '';
    try {
      text = execFileSync(tool, [...(command ? [command] : []), '--help'], { encoding: 'utf8' });
    } catch (error) {
      text = null;
    }
    helps.set(command, text);
  }
  return helps.get(command);
}

for (const page of pages) {
  const text = readFileSync(path.join(top, page), 'utf8');
  const where = (line) => `${page}: ${line.trim()}`;
  // Indented blocks are the commands a reader copies.
  const commands = text.split('\n').filter((line) => /^ {4}\S/.test(line));
  for (const line of commands) {
    for (const [, script] of line.matchAll(/(?:^|[\s(&;])\.?\/?(scripts\/[\w.-]+\.(?:sh|py|mjs))/g)) {
      const file = path.join(top, script);
      if (!existsSync(file)) {
        faults.push(`${where(line)}: no ${script}`);
      } else if (script.endsWith('.sh')) {
        try { accessSync(file, constants.X_OK); } catch { faults.push(`${where(line)}: ${script} is not executable`); }
      }
    }
    // The tool where it is the command: at the start of the line or after
    // &&, ;, | or $(.
    for (const segment of line.replace(/#.*$/, '').split(/&&|;|\||\$\(/)) {
      const [program, command, ...rest] = segment.trim().split(/\s+/);
      if (!program || !/(^|\/)sirko-audio$/.test(program) || command === undefined) continue;
      if (command.startsWith('-')) {
        if (!helpOf('').includes(command.split('=')[0])) faults.push(`${where(line)}: the tool has no ${command}`);
        continue;
      }
      const help = helpOf(command);
      if (help === null) {
        faults.push(`${where(line)}: the tool has no command ${command}`);
        continue;
      }
      for (const option of rest.filter((word) => /^--?[a-z]/.test(word))) {
        const name = option.split('=')[0];
        if (!help.includes(name)) faults.push(`${where(line)}: ${command} has no option ${name}`);
      }
    }
  }
  // Links to files in the repository.
  for (const [, target] of text.matchAll(/\]\(([^)#\s]+)(?:#[^)]*)?\)/g)) {
    if (/^[a-z]+:/.test(target)) continue;
    if (!existsSync(path.resolve(path.dirname(path.join(top, page)), target))) {
      faults.push(`${page}: the link to ${target} leads nowhere`);
    }
  }
}

if (faults.length) {
  console.error(faults.join('\n'));
  process.exit(1);
}
console.log(`${pages.length} pages: every script, tool command, option and link found`);
