// Bundles page_dom.js with the DOM library into one classic script for the
// stand-in renderer, at build time:
//
//   node bundle.mjs NODE_DIR OUT_FILE URL_FILE XPATH_FILE BLOBS_FILE SELECT_FILE CSS_FILE FORMS_FILE ACTIONS_FILE
//                   NETWORK_FILE RANGES_FILE
//
// OUT_FILE is the document's bundle (page_dom.js); the others the code a
// document loads when it first needs it (on_demand_url.js,
// on_demand_xpath.js, on_demand_blobs.js, on_demand_select.js,
// on_demand_css.js, on_demand_forms.js, on_demand_actions.js,
// on_demand_network.js, on_demand_ranges.js).
// The tools and the library pinned in package.json / package-lock.json
// (domino, esbuild) are installed under NODE_DIR with `npm ci`, never in the
// source tree, and only when they are missing or others than the lock's.
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, renameSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

function readOrNull(path) {
  try {
    return readFileSync(path, 'utf8');
  } catch (ignored) {
    return null;
  }
}

function installedVersion(root, name) {
  const text = readOrNull(join(root, 'node_modules', name, 'package.json'));
  return text === null ? null : JSON.parse(text).version;
}

// The install is current when it was made from the present lock and every
// pinned package is there at its version.
function isCurrent(root, pinned) {
  return readOrNull(join(root, 'package-lock.json')) === readFileSync(join(here, 'package-lock.json'), 'utf8') &&
    Object.entries(pinned).every(([name, version]) => installedVersion(root, name) === version);
}

function ensureTools(root) {
  const pinned = JSON.parse(readFileSync(join(here, 'package.json'), 'utf8')).devDependencies;
  if (isCurrent(root, pinned)) return;
  mkdirSync(root, { recursive: true });
  copyFileSync(join(here, 'package.json'), join(root, 'package.json'));
  copyFileSync(join(here, 'package-lock.json'), join(root, 'package-lock.json'));
  const wanted = Object.entries(pinned).map(([name, version]) => `${name} ${version}`).join(', ');
  process.stderr.write(`installing ${wanted} into ${root}\n`);
  // No install script runs: esbuild's binary comes in its platform package.
  execFileSync('npm', ['ci', '--ignore-scripts', '--no-audit', '--no-fund', '--loglevel=error'],
    { cwd: root, stdio: ['ignore', 2, 2] });
  if (!isCurrent(root, pinned)) throw new Error(`${wanted} still missing under ${root} after npm ci`);
}

// Domino defines focus(), blur() and document.activeElement as fixed no-ops
// ("can't be implemented server-side"): made configurable here, so that
// page_dom.js can put the renderer's focus model in their place. Each
// pattern must be found, or the bundle is not made.
const kPatches = [
  { file: /[\\/]lib[\\/]htmlelts\.js$/, from: 'blur: { value: function() {}},',
    to: 'blur: { value: function() {}, writable: true, configurable: true},' },
  { file: /[\\/]lib[\\/]htmlelts\.js$/, from: 'focus: { value: function() {}},',
    to: 'focus: { value: function() {}, writable: true, configurable: true},' },
  { file: /[\\/]lib[\\/]Document\.js$/, from: 'activeElement: { get: function() { return null; } },',
    to: 'activeElement: { get: function() { return null; }, configurable: true },' },
  // An attribute's mutation says what its value was (for MutationObserver
  // and attributeChangedCallback).
  { file: /[\\/]lib[\\/]Document\.js$/, from: 'target: attr.ownerElement,\n        attr: attr\n      });\n    }\n  }},\n\n  // Used by removeAttribute',
    to: 'target: attr.ownerElement,\n        attr: attr,\n        oldValue: oldval\n      });\n    }\n  }},\n\n  // Used by removeAttribute' },
  // Event handler content attributes (onclick="...") compile with the
  // page's compiler, which page_dom.js puts in; domino's makes no-ops.
  { file: /[\\/]lib[\\/]defineElement\.js$/, from: 'EventHandlerBuilder.prototype.build = function () {\n  return () => {};\n};',
    to: 'EventHandlerBuilder.prototype.build = function () {\n  return EventHandlerBuilder.compile(this.body, this.document, this.form, this.element);\n};\nEventHandlerBuilder.compile = function () { return null; };\nmodule.exports.EventHandlerBuilder = EventHandlerBuilder;' },
  // The handler properties of elements are configurable, so that <body>'s
  // can be the window's.
  { file: /[\\/]lib[\\/]defineElement\.js$/, from: 'this._setEventHandler(type, v);\n      },\n    });',
    to: 'this._setEventHandler(type, v);\n      },\n      configurable: true,\n    });' },
  // The table of named character references is made the first time the
  // parser meets one, not in every document.
  { file: /[\\/]lib[\\/]HTMLParser\.js$/, from: 'var namedCharRefs = {\n  __proto__: null,',
    to: 'var namedCharRefs = null;\nfunction namedCharRefsTable() { return namedCharRefs || (namedCharRefs = {\n  __proto__: null,' },
  { file: /[\\/]lib[\\/]HTMLParser\.js$/, from: '};\n/*\n * This regexp is generated with test/tools/update-entities.js',
    to: '}); }\n/*\n * This regexp is generated with test/tools/update-entities.js' },
  { file: /[\\/]lib[\\/]HTMLParser\.js$/, from: 'var rv = namedCharRefs[name];',
    to: 'var rv = namedCharRefsTable()[name];' },
  // Attribute mutations of elements outside the document too: for
  // attributeChangedCallback, and for observers of a detached subtree.
  { file: /[\\/]lib[\\/]Element\.js$/, from: 'if (this.rooted) this.ownerDocument.mutateRemoveAttr(attr);',
    to: 'this.ownerDocument.mutateRemoveAttr(attr, this);', all: true },
  // A removed attribute has no owner any more: its element comes along.
  { file: /[\\/]lib[\\/]Document\.js$/, from: 'mutateRemoveAttr: { value: function(attr) {',
    to: 'mutateRemoveAttr: { value: function(attr, element) {' },
  { file: /[\\/]lib[\\/]Document\.js$/, from: 'type: MUTATE.REMOVE_ATTR,\n        target: attr.ownerElement,',
    to: 'type: MUTATE.REMOVE_ATTR,\n        target: element || attr.ownerElement,' },
  { file: /[\\/]lib[\\/]Element\.js$/, from: 'if (this.ownerElement.rooted)\n          this.ownerElement.ownerDocument.mutateAttr(this, oldval);',
    to: 'this.ownerElement.ownerDocument.mutateAttr(this, oldval);' },
  // Children inserted into or removed from a parent outside the document
  // are told to the document too (_unrootedMutation, which page_dom.js puts
  // in): custom elements in shadow trees and observers of such nodes need
  // them.
  { file: /[\\/]lib[\\/]Node\.js$/, from: '          parent.doc.mutateInsert(spliceArgs[i]);\n        }\n      }',
    to: '          parent.doc.mutateInsert(spliceArgs[i]);\n        }\n      } else if (parent.doc && parent.doc._unrootedMutation) {\n        for (i = 2; i < len; i++) parent.doc._unrootedMutation(6, parent, spliceArgs[i]);\n      }' },
  { file: /[\\/]lib[\\/]Node\.js$/, from: '        parent.doc.mutateInsert(child);\n      }',
    to: '        parent.doc.mutateInsert(child);\n      } else if (parent.doc && parent.doc._unrootedMutation) {\n        parent.doc._unrootedMutation(6, parent, child);\n      }' },
  { file: /[\\/]lib[\\/]Node\.js$/, from: '      if (before.rooted) before.doc.mutateRemove(before);',
    to: '      if (before.rooted) before.doc.mutateRemove(before);\n      else if (before.doc && before.doc._unrootedMutation) before.doc._unrootedMutation(4, parent, before);' },
  { file: /[\\/]lib[\\/]ChildNode\.js$/, from: '      if (this.rooted) {\n        this.doc.mutateRemove(this);\n      }',
    to: '      if (this.rooted) {\n        this.doc.mutateRemove(this);\n      } else if (this.doc._unrootedMutation) {\n        this.doc._unrootedMutation(4, this.parentNode, this);\n      }' },
  { file: /[\\/]lib[\\/]ContainerNode\.js$/, from: '      if (root) root.mutateRemove(kid);',
    to: '      if (root) root.mutateRemove(kid);\n      else if (kid.doc && kid.doc._unrootedMutation) kid.doc._unrootedMutation(4, this, kid);' },
  // Domino's own Window, which the page environment does not use (the
  // context's global is the window), is made only if something asks for
  // it: making it copies every class onto its prototype.
  { file: /[\\/]lib[\\/]index\.js$/, from: "var Window = require('./Window');\n", to: '' },
  { file: /[\\/]lib[\\/]impl\.js$/, from: "  Window: require('./Window')\n};",
    to: "  get Window() { return require('./Window'); }\n};" },
  // preventDefault() does nothing in a passive listener.
  { file: /[\\/]lib[\\/]Event\.js$/, from: 'if (this.cancelable) this.defaultPrevented = true;',
    to: 'if (this.cancelable && !this._inPassiveListener) this.defaultPrevented = true;' },
];

// Domino defines every HTML element class when it starts, with the
// accessors of its reflected attributes and its methods: a large part of a
// document's own memory, for classes that most pages never use. Here each
// class that has a constructor of its own (but HTMLElement and
// HTMLUnknownElement) is defined the first time something asks for it:
// the parser or createElement for one of its tags, or a lookup of the
// class by name (domino's table of classes, which the page's globals read).
// The text of each class's definition object (what htmlelts.js passes to
// its define()) is moved unchanged into one function, definitionOf, that
// returns the definition of the class it is asked for, so that the class
// is what domino would have made. The build fails when the file does not
// have the shape this relies on. kDefineFunction matches domino's own
// define(), whatever it names its argument.
const kDefineFunction = /^function define\((\w+)\) \{\n  return defineElement\(\1, HTMLElement, htmlElements, htmlNameToImpl\);\n\}\n/m;
const kLazyDefinitions = `
// Classes defined on first use: the tags of each, the class of each tag,
// and what follows a class's definition; definitionOf(name) gives the
// object its define() takes.
var lazyClasses = Object.create(null);
var lazyTags = Object.create(null);
var afterDefinition = Object.create(null);
function defineClass(name) {
  var tags = lazyClasses[name];
  delete lazyClasses[name];
  delete htmlElements[name];
  tags.forEach(function(tag) { delete lazyTags[tag]; });
  var c = define(definitionOf(name));
  if (afterDefinition[name]) afterDefinition[name](c);
  if (exports.onClassDefined) exports.onClassDefined(name, c);
  return c;
}
function defineLater(name, tags) {
  lazyClasses[name] = tags;
  tags.forEach(function(tag) { lazyTags[tag] = name; });
  Object.defineProperty(htmlElements, name, {
    get: function() { return lazyClasses[name] ? defineClass(name) : htmlElements[name]; },
    enumerable: true, configurable: true,
  });
}
// The class of the elements named \`tag\` (local name), if it has one.
function classOfTag(tag) {
  return htmlNameToImpl[tag] || (lazyTags[tag] ? defineClass(lazyTags[tag]) : undefined);
}
// Called with each class that is defined on first use, once it is.
exports.onClassDefined = null;
`;
const kDefineBlock = /^define\(\{\n([\s\S]*?)^\}\);\n(?:(?:\/\/[^\n]*\n)?URLUtils\._inherit\(htmlNameToImpl\.[a-z]+\.prototype\);\n)?/gm;
const kMinLazyClasses = 60;
// Where htmlelts.js looks a tag's class up: the classes defined on first
// use are found there too.
const kTagLookups = [
  { from: 'var impl = htmlNameToImpl[localName] || HTMLUnknownElement;',
    to: 'var impl = classOfTag(localName) || HTMLUnknownElement;' },
  { from: '(this instanceof htmlNameToImpl.template)', to: "(this instanceof classOfTag('template'))" },
];

function defineElementClassesLazily(text, path) {
  if (!kDefineFunction.test(text)) throw new Error(`${path}: no define() of the shape ${kDefineFunction} to patch`);
  for (const lookup of kTagLookups) {
    if (!text.includes(lookup.from)) throw new Error(`${path}: no "${lookup.from}" to patch`);
    text = text.replace(lookup.from, lookup.to);
  }
  const cases = [];
  const out = text.replace(kDefineBlock, (block, body) => {
    const name = /^  name: '(\w+)',$/m.exec(body);
    if (!name || !/^  ctor: function \w+\(/m.test(body)) return block;  // tags only: eager
    const tag = /^  tag: '([\w-]+)',$/m.exec(body);
    const tags = /^  tags: \[([^\]\n]*)\],$/m.exec(body);
    if (/^  tags?:/m.test(body) && !tag && !tags) throw new Error(`${path}: the tags of ${name[1]} are not on one line`);
    cases.push(`  case '${name[1]}': return {\n${body}};\n`);
    const inherit = /^URLUtils\._inherit\(htmlNameToImpl\.[a-z]+\.prototype\);$/m.test(block)
      ? `afterDefinition.${name[1]} = function(c) { URLUtils._inherit(c.prototype); };\n` : '';
    return `defineLater('${name[1]}', [${tag ? `'${tag[1]}'` : tags ? tags[1] : ''}]);\n${inherit}`;
  });
  if (cases.length < kMinLazyClasses) throw new Error(`${path}: only ${cases.length} element classes to define on first use`);
  if (/htmlNameToImpl[.[]/.test(out)) {
    throw new Error(`${path}: looks a tag's class up where the classes defined on first use are not found`);
  }
  const definitionOf = `function definitionOf(name) {\n  switch (name) {\n${cases.join('')}  }\n}\n`;
  return out.replace(kDefineFunction, (define) => define + kLazyDefinitions + definitionOf);
}

// Domino copies its tables of classes into others with utils.merge and
// utils.expose, which read every entry: an entry that is an accessor (a
// class not defined yet) stays one in the copy, read when it is.
const kUtilsPatches = [
  { from: 'exports.expose = function (src, c) {\n  for (var n in src) {\n',
    to: 'exports.expose = function (src, c) {\n  for (var n in src) {\n    if (copyAccessor(src, n, c.prototype)) continue;\n' },
  { from: 'exports.merge = function (a, b) {\n  for (var n in b) {\n',
    to: 'function copyAccessor(from, n, to) {\n  var d = Object.getOwnPropertyDescriptor(from, n);\n  if (!d || !d.get) return false;\n  Object.defineProperty(to, n, { get: function() { return from[n]; }, enumerable: d.enumerable, configurable: true });\n  return true;\n}\nexports.merge = function (a, b) {\n  for (var n in b) {\n    if (copyAccessor(b, n, a)) continue;\n' },
];

// Domino defines its interfaces' members as neither configurable nor
// writable; WebIDL makes them both, and the page environment puts its own
// in place of some (forms, events, custom elements). Every descriptor that
// domino hands to Object.create, defineProperties or defineProperty is
// made configurable (and a method writable) on its way, by the functions of
// one module of the bundle that every module of domino requires: defined in
// each of them, they would be made again in each, in every document.
const kOpenDescriptorsModule = 'pellucid-open-descriptors';
const kOpenDescriptors = `var open = function (d) {
  if (d && typeof d === 'object' && !Array.isArray(d)) {
    if ('value' in d && typeof d.value === 'function') d.writable = true;
    d.configurable = true;
  }
  return d;
};
var openAll = function (ds) {
  if (ds) Object.getOwnPropertyNames(ds).forEach(function (k) { open(ds[k]); });
  return ds;
};
exports.create = function (p, ds) { return Object.create(p, openAll(ds)); };
exports.defineProperties = function (o, ds) { return Object.defineProperties(o, openAll(ds)); };
exports.defineProperty = function (o, k, d) { return Object.defineProperty(o, k, open(d)); };
`;

const patchPlugin = {
  name: 'pellucid-domino-patches',
  setup(build) {
    build.onLoad({ filter: /[\\/]@mixmark-io[\\/]domino[\\/]lib[\\/][^\\/]+\.js$/ }, (args) => {
      let text = readFileSync(args.path, 'utf8');
      if (/[\\/]lib[\\/]htmlelts\.js$/.test(args.path)) text = defineElementClassesLazily(text, args.path);
      if (/[\\/]lib[\\/]utils\.js$/.test(args.path)) {
        for (const patch of kUtilsPatches) {
          if (!text.includes(patch.from)) throw new Error(`${args.path}: no "${patch.from}" to patch`);
          text = text.replace(patch.from, patch.to);
        }
      }
      for (const patch of kPatches) {
        if (!patch.file.test(args.path)) continue;
        if (!text.includes(patch.from)) throw new Error(`${args.path}: no "${patch.from}" to patch`);
        text = patch.all ? text.split(patch.from).join(patch.to) : text.replace(patch.from, patch.to);
      }
      const opened = text.replace(/\bObject\.create\(/g, '__pellucidOpen.create(')
        .replace(/\bObject\.defineProperties\(/g, '__pellucidOpen.defineProperties(')
        .replace(/\bObject\.defineProperty\(/g, '__pellucidOpen.defineProperty(');
      if (opened !== text) text = `var __pellucidOpen = require('${kOpenDescriptorsModule}');\n${opened}`;
      return { contents: text, loader: 'js' };
    });
    build.onResolve({ filter: new RegExp(`^${kOpenDescriptorsModule}$`) }, (args) => (
      { path: args.path, namespace: 'pellucid' }));
    build.onLoad({ filter: /.*/, namespace: 'pellucid' }, () => ({ contents: kOpenDescriptors, loader: 'js' }));
  },
};

// Domino's modules that a document loads the first time its page uses
// them, as bundles of their own (on_demand_select.js, on_demand_css.js):
// in the DOM's bundle, what requires one gets a stand-in with the same
// calls, which loads the module (through the loader that page_dom.js puts
// in 'pellucid-on-demand') and hands every call on to it. The module's
// exports that domino uses are all the stand-in has.
const kOnDemandModule = 'pellucid-on-demand';
const kOnDemandStandIns = {
  // Selectors: querySelector(All), matches and closest.
  select: `var onDemand = require('${kOnDemandModule}');
var select = function(selector, context) { return onDemand.load('select')(selector, context); };
select.matches = function(element, selector) { return onDemand.load('select').matches(element, selector); };
module.exports = select;
`,
  // An element's style (CSSStyleDeclaration, with its parser): the stand-in
  // constructs the real one.
  CSSStyleDeclaration: `var onDemand = require('${kOnDemandModule}');
module.exports = function CSSStyleDeclaration(element) {
  var C = onDemand.load('css');
  return new C(element);
};
`,
};
const onDemandModulesPlugin = {
  name: 'pellucid-on-demand-modules',
  setup(build) {
    build.onResolve({ filter: /^\.\/(select|CSSStyleDeclaration)$/ }, (args) => (
      /[\\/]@mixmark-io[\\/]domino[\\/]lib[\\/]/.test(args.importer)
        ? { path: args.path.slice(2), namespace: 'pellucid-on-demand' } : undefined));
    build.onResolve({ filter: new RegExp(`^${kOnDemandModule}$`) }, () => (
      { path: 'loader', namespace: 'pellucid-on-demand' }));
    build.onLoad({ filter: /.*/, namespace: 'pellucid-on-demand' }, (args) => ({
      contents: args.path === 'loader'
        ? "exports.load = function(name) { throw new Error('the DOM is not ready for ' + name); };\n"
        : kOnDemandStandIns[args.path],
      loader: 'js',
    }));
  },
};

// whatwg-url's tr46 is tr46_lazy.js, which loads the real one only for the
// hosts that need its tables.
const lazyTr46Plugin = {
  name: 'pellucid-lazy-tr46',
  setup(build) {
    build.onResolve({ filter: /^tr46$/ }, (args) => (
      /[\\/]whatwg-url[\\/]/.test(args.importer) ? { path: join(here, 'tr46_lazy.js') } : undefined));
  },
};

async function main() {
  if (process.argv.length !== 13) {
    console.error('usage: node bundle.mjs NODE_DIR OUT_FILE URL_FILE XPATH_FILE BLOBS_FILE SELECT_FILE CSS_FILE ' +
      'FORMS_FILE ACTIONS_FILE NETWORK_FILE RANGES_FILE');
    process.exit(2);
  }
  const root = resolve(process.argv[2]);
  ensureTools(root);
  const esbuild = createRequire(join(root, 'package.json'))('esbuild');
  const bundles = [[join(here, 'page_dom.js'), resolve(process.argv[3])],
    [join(here, 'on_demand_url.js'), resolve(process.argv[4])],
    [join(here, 'on_demand_xpath.js'), resolve(process.argv[5])],
    [join(here, 'on_demand_blobs.js'), resolve(process.argv[6])],
    [join(here, 'on_demand_select.js'), resolve(process.argv[7])],
    [join(here, 'on_demand_css.js'), resolve(process.argv[8])],
    [join(here, 'on_demand_forms.js'), resolve(process.argv[9])],
    [join(here, 'on_demand_actions.js'), resolve(process.argv[10])],
    [join(here, 'on_demand_network.js'), resolve(process.argv[11])],
    [join(here, 'on_demand_ranges.js'), resolve(process.argv[12])]];
  for (const [entry, out] of bundles) {
    const isDom = entry === bundles[0][0];
    mkdirSync(dirname(out), { recursive: true });
    await esbuild.build({
      entryPoints: [entry],
      nodePaths: [join(root, 'node_modules')],
      bundle: true,
      format: 'iife',
      platform: 'browser',
      // The engine of the stand-in renderer: SpiderMonkey 102.
      target: 'firefox102',
      minifyWhitespace: true,
      minifySyntax: true,
      legalComments: 'eof',
      charset: 'utf8',
      outfile: `${out}.tmp`,
      logLevel: 'warning',
      plugins: isDom ? [onDemandModulesPlugin, patchPlugin, lazyTr46Plugin] : [patchPlugin, lazyTr46Plugin],
    });
  }
  // Whole or not at all: the build embeds what is there.
  for (const [, out] of bundles) renameSync(`${out}.tmp`, out);
}

main().catch((error) => {
  console.error(String(error.message || error));
  process.exit(1);
});
