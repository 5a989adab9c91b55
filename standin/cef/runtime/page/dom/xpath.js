// DOM 3 XPath (document.evaluate, createExpression, createNSResolver,
// XPathEvaluator, XPathResult) on the xpath library, which a document loads
// the first time its page uses one of them. As in Chromium's HTML
// documents, a name without a prefix matches HTML elements in any case.
import { DOMException } from './web_globals.js';

export function installXPath(global, defineValue, document, impl, loadLibrary) {
  // The library puts its own evaluate() on the document when it loads:
  // ours (on the prototype) stays.
  let loaded = null;
  const loadXPath = () => {
    if (loaded === null) {
      loaded = loadLibrary();
      for (const name of ['evaluate', 'createExpression', 'createNSResolver']) {
        if (Object.prototype.hasOwnProperty.call(document, name)) delete document[name];
      }
    }
    return loaded;
  };
  const namespacesOf = (resolver) => {
    if (resolver === null || resolver === undefined) return undefined;
    if (typeof resolver === 'function') return (prefix) => resolver(prefix);
    return (prefix) => resolver.lookupNamespaceURI(prefix);
  };
  const compile = (method, expression) => {
    const xpath = loadXPath();
    try {
      return { xpath, parsed: xpath.parse(String(expression)) };
    } catch (error) {
      throw new DOMException(`Failed to execute '${method}' on 'Document': The string '${expression}' is not a valid XPath expression.`,
        'SyntaxError');
    }
  };
  const run = ({ xpath, parsed }, node, resolver, type) =>
    new xpath.XPathResult(parsed.evaluate({ node, isHtml: true, namespaces: namespacesOf(resolver) }), Number(type) || 0);
  const methods = {
    evaluate(expression, contextNode, resolver = null, type = 0) {
      if (arguments.length < 2) {
        throw new TypeError(`Failed to execute 'evaluate' on 'Document': 2 arguments required, but only ${arguments.length} present.`);
      }
      return run(compile('evaluate', expression), contextNode, resolver, type);
    },
    createExpression(expression, resolver = null) {
      const compiled = compile('createExpression', expression);
      return { evaluate: (contextNode, type = 0) => run(compiled, contextNode, resolver, type) };
    },
    createNSResolver(node) {
      return { lookupNamespaceURI: (prefix) => node.lookupNamespaceURI(prefix) };
    },
  };
  for (const [name, value] of Object.entries(methods)) {
    Object.defineProperty(impl.Document.prototype, name, { value, writable: true, configurable: true });
  }
  class XPathEvaluator {}
  for (const [name, value] of Object.entries(methods)) {
    Object.defineProperty(XPathEvaluator.prototype, name, { value, writable: true, configurable: true });
  }
  defineValue('XPathEvaluator', XPathEvaluator);
  // XPathResult, with its constants, once the library is loaded.
  Object.defineProperty(global, 'XPathResult', {
    get() {
      const value = loadXPath().XPathResult;
      defineValue('XPathResult', value);
      return value;
    },
    set(value) {
      defineValue('XPathResult', value);
    },
    configurable: true,
  });
}
