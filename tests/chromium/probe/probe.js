// The probe of the page environment: each check exercises one API that
// docs/page-environment.md says a page has, with its behaviour, and gives a
// line of text. The lines go out as cef_execute_command('name: result'),
// then 'done'; in Chromium the page kit's mock records them. The two runs
// must agree line by line.
(() => {
  const checks = [];
  const check = (name, run) => checks.push([name, run]);
  const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));
  const errorName = (run) => {
    try {
      run();
      return 'no error';
    } catch (error) {
      return error.name;
    }
  };
  const byId = (id) => document.getElementById(id);

  // --- Encoding, cloning, URLs. ---
  check('TextEncoder', () => Array.from(new TextEncoder().encode('h\u00e9\u20ac')).join(','));
  check('TextDecoder', () => [
    new TextDecoder().decode(new Uint8Array([0x68, 0xc3, 0xa9])),
    new TextDecoder().decode(new Uint8Array([0xff])).charCodeAt(0),
    errorName(() => new TextDecoder('utf-8', { fatal: true }).decode(new Uint8Array([0xff]))),
    errorName(() => new TextDecoder('latin2-nope')),
    new TextDecoder().encoding,
  ].join(' '));
  check('btoa/atob', () => [btoa('hi?'), atob('aGk/'), atob(' aG k= '), errorName(() => atob('a')),
    errorName(() => btoa('\u0100'))].join(' '));
  check('structuredClone', () => {
    const source = { d: new Date(7), m: new Map([['k', [1]]]), s: new Set([1]), r: /x/g, u: undefined };
    source.self = source;
    const copy = structuredClone(source);
    return [copy !== source, copy.self === copy, copy.d.getTime(), copy.m.get('k')[0], copy.s.has(1),
      copy.r.flags, 'u' in copy, errorName(() => structuredClone(() => 1)),
      errorName(() => structuredClone(Symbol('s'))),
      (() => {
        try {
          structuredClone(document.body);
        } catch (error) {
          return error.message;
        }
        return 'cloned';
      })(), String(document.body), Object.prototype.toString.call(new Text('t'))].join(' ');
  });
  check('URL', () => {
    const url = new URL('../b/c?x=1&y=%20#frag', 'https://user@Example.TEST:443/a/p');
    return [url.href, url.origin, url.host, url.pathname, url.search, url.hash, url.searchParams.get('y'),
      new URL('HTTP://a.test:8080').port, errorName(() => new URL('no scheme')), URL.name].join(' | ');
  });
  check('URLSearchParams', () => {
    const params = new URLSearchParams('b=2&a=1&a=3');
    params.append('c', 'x y');
    params.sort();
    return [params.toString(), params.getAll('a').join(','), params.has('b'), [...params.keys()].join(''),
      new URLSearchParams({ k: 'v' }).toString()].join(' | ');
  });
  check('crypto', () => {
    const array = new Uint8Array(8);
    const returned = crypto.getRandomValues(array);
    return [returned === array, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(crypto.randomUUID()),
      errorName(() => crypto.getRandomValues(new Float64Array(1))),
      errorName(() => crypto.getRandomValues(new Uint8Array(65537)))].join(' ');
  });
  check('WeakRef', () => {
    const target = {};
    return [new WeakRef(target).deref() === target, typeof FinalizationRegistry].join(' ');
  });

  // --- Cancellation and messaging. ---
  check('AbortController', () => {
    const controller = new AbortController();
    const seen = [];
    controller.signal.addEventListener('abort', (event) => seen.push(event.type));
    controller.signal.onabort = () => seen.push('onabort');
    controller.abort();
    controller.abort();
    return [seen.join(','), controller.signal.aborted, controller.signal.reason.name,
      errorName(() => controller.signal.throwIfAborted()), AbortSignal.abort('why').reason,
      errorName(() => new AbortSignal())].join(' ');
  });
  check('AbortSignal.timeout', async () => {
    const signal = AbortSignal.timeout(5);
    await new Promise((resolve) => setTimeout(resolve, 20));
    return signal.aborted + ' ' + signal.reason.name;
  });
  check('MessageChannel', async () => {
    const channel = new MessageChannel();
    const data = await new Promise((resolve) => {
      channel.port2.onmessage = (event) => resolve(event.data);
      const sent = { n: [1, 2] };
      channel.port1.postMessage(sent);
      sent.n.push(3);
    });
    return JSON.stringify(data);
  });
  check('queueMicrotask', async () => {
    const order = [];
    setTimeout(() => order.push('task'), 0);
    Promise.resolve().then(() => order.push('promise'));
    queueMicrotask(() => order.push('microtask'));
    order.push('sync');
    await new Promise((resolve) => setTimeout(resolve, 0));
    return order.join(',');
  });

  // --- Window. ---
  check('navigator', () => [typeof navigator.userAgent, navigator.onLine, navigator.cookieEnabled,
    Array.isArray(navigator.languages), typeof navigator.hardwareConcurrency].join(' '));
  check('history', () => {
    history.replaceState({ step: 1 }, '');
    const first = JSON.stringify(history.state);
    history.pushState({ step: 2 }, '');
    return first + ' ' + JSON.stringify(history.state) + ' ' + typeof history.back;
  });
  check('the viewport', () => [innerWidth, innerHeight, devicePixelRatio,
    matchMedia('(max-width: 800px)').matches, matchMedia('(min-width: 801px)').matches,
    matchMedia('screen and (orientation: landscape)').matches, matchMedia('print').matches,
    matchMedia('(min-width: 40em)').media, typeof scrollTo].join(' '));
  check('CSS.escape', () => ['a b', '1x', '-1', '-', 'a\u0000', '#id.c', '\u00e9'].map((s) => CSS.escape(s)).join('|'));
  check('localStorage', () => {
    localStorage.clear();
    localStorage.setItem('b', 2);
    localStorage.a = 'one';
    const seen = [localStorage.length, localStorage.getItem('b'), typeof localStorage.getItem('b'),
      localStorage.a, localStorage.getItem('nope'), Object.keys(localStorage).sort().join(',')];
    localStorage.removeItem('a');
    delete localStorage.b;
    seen.push(localStorage.length);
    return seen.join(' ');
  });
  check('sessionStorage', () => {
    sessionStorage.clear();
    sessionStorage.setItem('k', 'v');
    const seen = [sessionStorage.length, sessionStorage.key(0), sessionStorage.getItem('k'), 'k' in sessionStorage];
    sessionStorage.clear();
    return seen.concat(sessionStorage.length).join(' ');
  });
  check('requestAnimationFrame', async () => {
    const times = await new Promise((resolve) => {
      const seen = [];
      const id = requestAnimationFrame(() => seen.push('cancelled'));
      cancelAnimationFrame(id);
      requestAnimationFrame((t1) => {
        seen.push(typeof t1);
        requestAnimationFrame((t2) => {
          // Headless Chromium on a busy machine can give two frames one time.
          seen.push(t2 >= t1);
          resolve(seen);
        });
      });
    });
    return times.join(' ');
  });
  check('requestIdleCallback', async () => {
    const deadline = await new Promise((resolve) => requestIdleCallback(resolve));
    return [deadline.didTimeout, typeof deadline.timeRemaining(), deadline.timeRemaining() >= 0].join(' ');
  });

  // --- Events. ---
  check('event constructors', () => {
    const input = new InputEvent('input', { data: 'a', inputType: 'insertText', bubbles: true });
    const focus = new FocusEvent('focus', { relatedTarget: document.body });
    const submit = new SubmitEvent('submit', { submitter: null });
    const custom = new CustomEvent('c', { detail: { n: 1 } });
    const key = new KeyboardEvent('keydown', { key: 'Enter' });
    return [input.data, input.inputType, input.bubbles, input instanceof UIEvent, focus.relatedTarget === document.body,
      submit.submitter, custom.detail.n, key.key, new Event('e').cancelable, errorName(() => new InputEvent())].join(' ');
  });
  check('event listener options', () => {
    const target = new EventTarget();
    const seen = [];
    target.addEventListener('x', () => seen.push('once'), { once: true });
    target.addEventListener('x', (event) => {
      event.preventDefault();
      seen.push('passive ' + event.defaultPrevented);
    }, { passive: true });
    const controller = new AbortController();
    target.addEventListener('x', () => seen.push('signal'), { signal: controller.signal });
    const first = new Event('x', { cancelable: true });
    target.dispatchEvent(first);
    controller.abort();
    target.dispatchEvent(new Event('x', { cancelable: true }));
    return seen.join(',') + ' ' + first.defaultPrevented;
  });
  check('event dispatch', () => {
    const box = byId('box');
    const seen = [];
    const note = (label) => (event) => seen.push(label + ':' + event.eventPhase);
    window.addEventListener('probe', note('window capture'), true);
    document.addEventListener('probe', note('document capture'), true);
    box.addEventListener('probe', note('box bubble'));
    box.addEventListener('probe', note('box capture'), true);
    document.body.addEventListener('probe', (event) => {
      seen.push('body');
      event.stopPropagation();
    });
    window.addEventListener('probe', note('window bubble'));
    const event = new Event('probe', { bubbles: true });
    const path = [];
    box.addEventListener('probe', (e) => path.push(...e.composedPath().map((t) => t.nodeName || 'window')));
    box.dispatchEvent(event);
    return seen.join(',') + ' | ' + path.join(',') + ' | ' + event.eventPhase + ' ' + event.currentTarget;
  });
  check('error events', async () => {
    const seen = [];
    const script = new URL('probe.js', location.href).href;
    const onError = (event) => {
      event.preventDefault();
      seen.push([event.message, event.filename === script, event.lineno, event.colno, event.isTrusted,
        event.error instanceof Error ? event.error.name : typeof event.error].join(' '));
    };
    addEventListener('error', onError);
    const thrown = { a: 1 };
    setTimeout(() => {
      throw new TypeError('from a timer');
    }, 0);
    setTimeout(() => {
      throw thrown;
    }, 0);
    const button = document.createElement('button');
    button.addEventListener('click', () => {
      throw new RangeError('from a listener');
    });
    setTimeout(() => button.click(), 0);
    setTimeout(() => queueMicrotask(() => {
      throw new Error('from a microtask');
    }), 0);
    await new Promise((resolve) => setTimeout(resolve, 10));
    // onerror: the parts of the event, and true cancels it.
    let parts = null;
    window.onerror = (...args) => {
      parts = [args.length, args[0], args[4].message].join(' ');
      return true;
    };
    reportError(new Error('reported'));
    window.onerror = null;
    removeEventListener('error', onError);
    return [seen.join(' | '), parts, errorName(() => reportError()), window.probeInlineError].join(' | ');
  });
  check('unhandledrejection', async () => {
    const seen = [];
    const order = [];
    const onRejection = (event) => {
      event.preventDefault();
      seen.push([event.constructor.name, event.reason.message, event.promise instanceof Promise, event.cancelable,
        event.isTrusted].join(' '));
    };
    addEventListener('unhandledrejection', onRejection);
    window.onunhandledrejection = (event) => order.push('handler ' + event.reason.message);
    Promise.reject(new Error('plain'));
    Promise.reject(new Error('caught')).catch(() => {});
    (async () => {
      throw new Error('async');
    })();
    queueMicrotask(() => order.push('microtask'));
    setTimeout(() => order.push('timer'), 0);
    order.push('sync');
    await new Promise((resolve) => setTimeout(resolve, 10));
    // A handler after the event: rejectionhandled; before it: no event.
    const handled = [];
    const onHandled = (event) => handled.push(event.constructor.name + ' ' + event.reason.message + ' ' + event.cancelable);
    addEventListener('rejectionhandled', onHandled);
    const late = Promise.reject(new Error('late'));
    await new Promise((resolve) => setTimeout(resolve, 5));
    late.catch(() => {});
    let early;
    setTimeout(() => early.catch(() => {}), 0);
    early = Promise.reject(new Error('early'));
    await new Promise((resolve) => setTimeout(resolve, 10));
    removeEventListener('unhandledrejection', onRejection);
    removeEventListener('rejectionhandled', onHandled);
    window.onunhandledrejection = null;
    return seen.join(' | ') + ' | ' + order.join(', ') + ' | ' + handled.join(', ');
  });
  check('iframe load events', async () => {
    // A document of its own loads after the insertion.
    const seen = [];
    const add = async (name, set) => {
      const frame = document.createElement('iframe');
      set(frame);
      let appended = false;
      const loaded = new Promise((resolve) => frame.addEventListener('load', () => {
        seen.push(`${name} ${appended ? 'after' : 'during'} append, ${frame.contentWindow !== null}`);
        resolve();
      }, { once: true }));
      document.body.append(frame);
      appended = true;
      await loaded;
      frame.remove();
    };
    await Promise.all([add('srcdoc', (f) => f.setAttribute('srcdoc', '<p>x</p>')),
      add('page', (f) => f.setAttribute('src', 'nest.html'))]);
    return seen.sort().join(' | ');
  });
  check('microtasks between listeners', async () => {
    const log = [];
    const twoListeners = (target, type, name) => {
      target.addEventListener(type, () => {
        log.push(name + ' one');
        queueMicrotask(() => log.push(name + ' microtask'));
      });
      target.addEventListener(type, () => log.push(name + ' two'));
    };
    // Dispatched by script: the jobs wait for the script.
    const button = document.createElement('button');
    twoListeners(button, 'click', 'click');
    button.click();
    log.push('after click');
    await nextTask();
    // Dispatched by the browser's own tasks: the jobs run after each listener.
    const reader = new FileReader();
    twoListeners(reader, 'load', 'reader');
    const read = new Promise((resolve) => reader.addEventListener('loadend', resolve));
    reader.readAsText(new Blob(['x']));
    await read;
    const xhr = new XMLHttpRequest();
    twoListeners(xhr, 'load', 'xhr');
    const loaded = new Promise((resolve) => xhr.addEventListener('loadend', resolve));
    xhr.open('GET', 'data.json');
    xhr.send();
    await loaded;
    const frame = document.createElement('iframe');
    frame.srcdoc = '<p>x</p>';
    twoListeners(frame, 'load', 'frame');
    const framed = new Promise((resolve) => frame.addEventListener('load', resolve));
    document.body.append(frame);
    await framed;
    frame.remove();
    return log.join(', ');
  });
  check('stopImmediatePropagation', () => {
    const target = new EventTarget();
    const seen = [];
    target.addEventListener('x', (event) => {
      seen.push(1);
      event.stopImmediatePropagation();
    });
    target.addEventListener('x', () => seen.push(2));
    target.dispatchEvent(new Event('x'));
    return seen.join(',');
  });
  check('event handlers', () => {
    const button = byId('plain');
    const seen = [];
    button.onclick = function (event) {
      seen.push(this.id + ' ' + event.type);
      return false;
    };
    const event = new MouseEvent('click', { cancelable: true, bubbles: true });
    button.dispatchEvent(event);
    seen.push(event.defaultPrevented);
    button.onclick = null;
    button.setAttribute('onclick', "window.probeHandlerRan = this.id + ' ' + typeof event");
    button.click();
    seen.push(window.probeHandlerRan);
    button.removeAttribute('onclick');
    return seen.join(' | ') + ' | ' + typeof document.body.onload;
  });
  check('document loading', async () => {
    await new Promise((resolve) => (document.readyState === 'complete' ? resolve() : window.addEventListener('load', resolve)));
    await nextTask();
    return probeOrder.join(', ') + ' | ' + document.readyState + ' ' + (document.currentScript === null);
  });

  check('frames', async () => {
    await new Promise((resolve) => (document.readyState === 'complete' ? resolve() : window.addEventListener('load', resolve)));
    const frame = (id) => byId(id).contentWindow;
    // How deep nest.html, which embeds itself, went: read through lengths,
    // which a window of another origin answers too (file: pages are each
    // their own origin).
    let depth = 0;
    for (let w = frame('nest'); w && w.length > 0 && depth < 5; w = w.frames[0]) depth++;
    return [frames.length, frame('srcdoc').location.href, frame('srcdoc').document.getElementById('p').textContent,
      frame('srcdoc').origin === origin, byId('srcdoc').contentDocument === frame('srcdoc').document, depth,
      frame('blank').location.href, frame('blank').document.body.innerHTML === '', frame('blank').parent === window,
      errorName(() => frame('data').document), byId('data').contentDocument].join(' | ');
  });

  check('baseURI', () => {
    const here = location.href;
    const seen = [document.baseURI === here, byId('box').baseURI === here, document.createElement('form').action === here,
      byId('srcdoc').contentDocument.baseURI === here, byId('blank').contentDocument.baseURI === here];
    const base = document.createElement('base');
    base.setAttribute('href', 'sub/dir/');
    document.head.append(base);
    const link = document.createElement('a');
    link.setAttribute('href', 'page.html');
    const under = (path) => new URL(path, here).href;
    seen.push(document.baseURI === under('sub/dir/'), byId('box').baseURI === under('sub/dir/'),
      link.href === under('sub/dir/page.html'), new Request('x.json').url === under('sub/dir/x.json'),
      Object.assign(document.createElement('form'), { action: 'go' }).action === under('sub/dir/go'),
      document.createElement('form').action === here);
    base.setAttribute('href', 'http://[bad');
    seen.push(document.baseURI);
    base.remove();
    seen.push(document.baseURI === here);
    return seen.join(' ');
  });

  // --- Elements. ---
  check('dataset', () => {
    const box = byId('box');
    box.dataset.newValue = 'n';
    const keys = Object.keys(box.dataset).join(',');
    delete box.dataset.x;
    return [box.dataset.userId, keys, box.getAttribute('data-new-value'), box.hasAttribute('data-x'),
      'userId' in box.dataset].join(' ');
  });
  check('tree methods', () => {
    const div = document.createElement('div');
    div.append('a', document.createElement('b'));
    div.prepend('z');
    const before = div.childNodes.length;
    div.replaceChildren(document.createElement('i'), 'x');
    return [before, div.innerHTML, div.firstChild.getRootNode() === div, document.body.getRootNode() === document,
      div.closest('div') === div, div.matches('div'), div.isConnected].join(' ');
  });
  check('shadow roots', () => {
    const open = document.createElement('div');
    const root = open.attachShadow({ mode: 'open' });
    root.innerHTML = '<span>in</span>';
    const closedHost = document.createElement('section');
    const closed = closedHost.attachShadow({ mode: 'closed' });
    closed.append(document.createElement('p'));
    return [open.shadowRoot === root, root.mode, root.host === open, root.innerHTML, root.querySelector('span').textContent,
      closedHost.shadowRoot, closed.mode, closed.firstChild.getRootNode() === closed,
      closed.firstChild.getRootNode({ composed: true }) === closedHost, root instanceof DocumentFragment,
      errorName(() => open.attachShadow({ mode: 'open' })), errorName(() => document.createElement('input').attachShadow({ mode: 'open' })),
      errorName(() => open.attachShadow({}))].join(' ');
  });
  check('forms in a shadow root', () => {
    const host = document.createElement('div');
    document.body.append(host);
    const root = host.attachShadow({ mode: 'open' });
    root.innerHTML = '<form id="inner"><label for="who">Who</label><input id="who" name="who" required>' +
      '<input type="radio" name="r" id="r1" value="1" checked><input type="radio" name="r" id="r2" value="2"></form>' +
      '<input form="inner" name="outside" value="o"><label id="tick"><input type="checkbox" id="c"></label>';
    const form = root.getElementById('inner');
    const who = root.getElementById('who');
    const invalid = [];
    root.addEventListener('invalid', (event) => invalid.push(event.target.id), true);
    const submitted = [];
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      submitted.push(Array.from(new FormData(form), ([k, v]) => k + '=' + v).join('&'));
    });
    const seen = [host.isConnected && form.isConnected, root.getElementById('nope'), document.getElementById('who'),
      Array.from(form.elements, (e) => e.name).join(','), form.elements.outside === root.querySelector('[name=outside]'),
      who.labels.length, root.querySelector('label[for]').control === who, who.form === form];
    form.requestSubmit();
    seen.push(invalid.join(','), submitted.length);
    who.value = 'me';
    root.getElementById('r2').click();
    root.getElementById('tick').click();
    form.requestSubmit();
    seen.push(root.getElementById('r1').checked, root.getElementById('c').checked, submitted.join(';'));
    host.remove();
    return seen.join(' ');
  });
  check('adoptedStyleSheets', () => {
    const sheet = new CSSStyleSheet();
    sheet.replaceSync('a { color: red; } b { color: blue; }');
    document.adoptedStyleSheets = [sheet];
    const count = document.adoptedStyleSheets.length + ' ' + sheet.cssRules.length;
    document.adoptedStyleSheets = [];
    return count + ' ' + errorName(() => {
      document.adoptedStyleSheets = [{}];
    });
  });
  check('custom elements', async () => {
    const seen = [];
    const early = document.createElement('probe-early');
    document.body.append(early);
    class ProbeElement extends HTMLElement {
      static get observedAttributes() {
        return ['state'];
      }
      constructor() {
        super();
        seen.push('constructed');
      }
      connectedCallback() {
        seen.push('connected');
      }
      disconnectedCallback() {
        seen.push('disconnected');
      }
      attributeChangedCallback(name, oldValue, newValue) {
        seen.push(`${name} ${oldValue}->${newValue}`);
      }
    }
    const defined = customElements.whenDefined('probe-element');
    customElements.define('probe-element', ProbeElement);
    customElements.define('probe-early', class extends HTMLElement {
      connectedCallback() {
        seen.push('upgraded early');
      }
    });
    const element = document.createElement('probe-element');
    element.setAttribute('state', 'a');
    document.body.append(element);
    element.setAttribute('state', 'b');
    element.setAttribute('other', 'x');
    element.remove();
    early.remove();
    const made = new ProbeElement();
    return [seen.join(', '), (await defined) === ProbeElement, customElements.get('probe-element') === ProbeElement,
      made instanceof HTMLElement, made.tagName, errorName(() => customElements.define('nodash', class extends HTMLElement {})),
      errorName(() => customElements.define('probe-element', class extends HTMLElement {})),
      errorName(() => new (class extends HTMLElement {})())].join(' | ');
  });
  check('custom elements in shadow trees', () => {
    const seen = [];
    customElements.define('probe-leaf', class extends HTMLElement {
      connectedCallback() {
        seen.push('leaf+' + this.id);
      }
      disconnectedCallback() {
        seen.push('leaf-' + this.id);
      }
    });
    customElements.define('probe-host', class extends HTMLElement {
      constructor() {
        super();
        this.attachShadow({ mode: 'closed' }).innerHTML = '<probe-leaf id="early"></probe-leaf><probe-later></probe-later>';
      }
      connectedCallback() {
        seen.push('host+');
      }
    });
    const host = document.createElement('probe-host');
    const detached = document.createElement('div').attachShadow({ mode: 'open' });
    detached.innerHTML = '<probe-leaf id="away"></probe-leaf>';
    const Leaf = customElements.get('probe-leaf');
    const div = document.createElement('div');
    div.innerHTML = '<probe-leaf id="parsed"></probe-leaf>';
    const template = document.createElement('template');
    template.innerHTML = '<probe-leaf></probe-leaf>';
    seen.push(detached.firstChild instanceof Leaf, div.firstChild instanceof Leaf, template.content.firstChild instanceof Leaf,
      document.importNode(template.content, true).firstChild instanceof Leaf, template.cloneNode(true).content.firstChild instanceof Leaf,
      div.cloneNode(true).firstChild instanceof Leaf);
    document.body.append(host);
    const open = document.createElement('div');
    document.body.append(open);
    const root = open.attachShadow({ mode: 'open' });
    root.innerHTML = '<p><probe-leaf id="inner"></probe-leaf></p>';
    seen.push(root.isConnected, root.firstChild.isConnected);
    let upgradedLater = null;
    customElements.define('probe-later', class extends HTMLElement {
      connectedCallback() {
        upgradedLater = this.isConnected;
      }
    });
    seen.push(upgradedLater);
    root.firstChild.remove();
    open.remove();
    host.remove();
    return seen.join(' ');
  });
  check('contentEditable', () => {
    const div = document.createElement('div');
    const seen = [div.contentEditable, div.isContentEditable];
    div.contentEditable = 'true';
    seen.push(div.getAttribute('contenteditable'), div.isContentEditable);
    div.contentEditable = 'inherit';
    seen.push(div.hasAttribute('contenteditable'), errorName(() => {
      div.contentEditable = 'maybe';
    }));
    return seen.join(' ');
  });
  check('rectangles', () => {
    const rect = byId('box').getBoundingClientRect();
    return [rect instanceof DOMRect, typeof rect.width, typeof rect.top, Array.isArray(Array.from(byId('box').getClientRects())),
      new DOMRect(1, 2, 3, 4).right].join(' ');
  });
  check('animate', async () => {
    const animation = byId('box').animate([{ opacity: 0 }, { opacity: 1 }], 10);
    const finished = await animation.finished;
    return (finished === animation) + ' ' + animation.playState;
  });
  check('MutationObserver', async () => {
    const box = byId('box');
    const seen = [];
    const observer = new MutationObserver((records) => {
      for (const r of records) {
        seen.push(`${r.type} ${r.target.id || r.target.nodeName} ${r.addedNodes.length}/${r.removedNodes.length} ${r.attributeName} ${r.oldValue}`);
      }
    });
    observer.observe(box, { childList: true, attributes: true, attributeOldValue: true, subtree: true });
    const child = document.createElement('em');
    box.append(child);
    box.setAttribute('data-x', '2');
    child.setAttribute('title', 't');
    child.remove();
    const pending = observer.takeRecords().length;
    box.setAttribute('data-x', '3');
    await Promise.resolve();
    observer.disconnect();
    box.setAttribute('data-x', '4');
    await nextTask();
    return pending + ' | ' + seen.join(' | ') + ' | ' +
      errorName(() => observer.observe(box, {})) + ' ' + errorName(() => new MutationObserver());
  });
  check('MutationObserver outside the document', async () => {
    const records = [];
    const observer = new MutationObserver((list) => records.push(...list.map((r) => r.type + ' ' + r.target.nodeName + ' +' +
      r.addedNodes.length + ' -' + r.removedNodes.length)));
    const detached = document.createElement('div');
    observer.observe(detached, { childList: true, subtree: true });
    const host = document.createElement('div');
    document.body.append(host);
    const root = host.attachShadow({ mode: 'open' });
    observer.observe(root, { childList: true, subtree: true });
    detached.append(document.createElement('i'));
    detached.firstChild.append('text');
    root.append(document.createElement('b'));
    root.firstChild.remove();
    // Not seen: the shadow tree's host is outside it.
    host.append(document.createElement('u'));
    await nextTask();
    host.remove();
    observer.disconnect();
    return records.join(', ');
  });
  check('IntersectionObserver and ResizeObserver', async () => {
    const box = byId('box');
    const entries = await Promise.all([
      new Promise((resolve) => new IntersectionObserver((e, o) => {
        o.disconnect();
        resolve(e);
      }).observe(box)),
      new Promise((resolve) => new ResizeObserver((e, o) => {
        o.disconnect();
        resolve(e);
      }).observe(box)),
    ]);
    return entries.map((e) => e.length + ' ' + (e[0].target === box)).join(' ');
  });
  check('DOMParser, TreeWalker', () => {
    const parsed = new DOMParser().parseFromString('<p>a<b>b</b></p>', 'text/html');
    const walker = document.createTreeWalker(parsed.body, NodeFilter.SHOW_ELEMENT);
    const names = [];
    while (walker.nextNode()) names.push(walker.currentNode.tagName);
    return parsed.body.textContent + ' ' + names.join(',');
  });

  check('Range and Selection', () => {
    const div = document.createElement('div');
    div.innerHTML = '<p>one <b>two</b> three</p><p>four</p>';
    document.body.append(div);
    const [first, second] = div.children;
    const range = document.createRange();
    range.setStart(first.firstChild, 2);
    range.setEnd(second.firstChild, 2);
    const seen = [range.toString(), range.collapsed, range.commonAncestorContainer === div];
    const holder = document.createElement('div');
    holder.append(range.cloneContents());
    seen.push(holder.innerHTML);
    const other = new Range();
    other.selectNodeContents(first);
    seen.push(range.compareBoundaryPoints(Range.START_TO_START, other), other.toString());
    range.deleteContents();
    seen.push(div.innerHTML, range.collapsed, range.startContainer === div, range.startOffset);
    const inserted = document.createRange();
    inserted.setStart(first, 0);
    inserted.insertNode(document.createElement('i'));
    seen.push(first.innerHTML, range.createContextualFragment('<em>x</em>').firstChild.tagName);
    seen.push(errorName(() => inserted.setStart(first, 99)));
    const selection = getSelection();
    selection.removeAllRanges();
    seen.push(selection.rangeCount, selection.type);
    selection.selectAllChildren(second);
    seen.push(selection.rangeCount, String(selection), selection.anchorNode === second, document.getSelection() === selection);
    selection.removeAllRanges();
    div.remove();
    return seen.join(' | ');
  });

  check('XPath', () => {
    const names = document.evaluate('//form//input[@type="email"]/@name', document, null, XPathResult.STRING_TYPE, null);
    const count = document.evaluate('count(//input)', document, null, XPathResult.NUMBER_TYPE, null);
    const snapshot = document.evaluate('//button[@type]', document, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null);
    const buttons = [];
    for (let i = 0; i < snapshot.snapshotLength; i++) buttons.push(snapshot.snapshotItem(i).id);
    const first = document.evaluate('//*[@id="box"]', document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null);
    const iterator = new XPathEvaluator().evaluate('//select/option', document, null, XPathResult.ORDERED_NODE_ITERATOR_TYPE, null);
    const options = [];
    for (let node = iterator.iterateNext(); node; node = iterator.iterateNext()) options.push(node.value);
    return [names.stringValue, count.numberValue, buttons.join(','), first.singleNodeValue === byId('box'),
      options.join(','), XPathResult.ORDERED_NODE_SNAPSHOT_TYPE].join(' | ');
  });

  // --- Forms. ---
  const form = byId('form');
  check('form.elements', () => [form.elements.length, form.elements.email === byId('email'), form.elements.size.length,
    form.elements.namedItem('note').tagName, form.elements[0].id, form.length, byId('email').form === form].join(' '));
  check('values and defaults', () => {
    const code = byId('code');
    code.value = 'XYZ';
    const count = byId('count');
    count.value = 'abc';
    const seen = [code.value, code.getAttribute('value'), code.defaultValue, count.value, byId('note').value];
    count.value = '4';
    seen.push(count.valueAsNumber, typeof count.value);
    byId('note').value = 'changed';
    seen.push(byId('note').defaultValue);
    return seen.join(' ');
  });
  check('constraint validation', () => {
    const messages = [];
    const email = byId('email');
    for (const value of ['', 'ada', '@b.c', 'ada@', 'ada@b.c']) {
      email.value = value;
      messages.push(`${email.validity.valid} ${email.validationMessage}`);
    }
    const site = byId('site');
    site.value = 'nope';
    messages.push(site.validity.typeMismatch + ' ' + site.validationMessage);
    site.value = 'https://a.test/';
    const code = byId('code');
    code.value = 'ab1';
    messages.push(code.validity.patternMismatch + ' ' + code.validationMessage);
    code.value = 'ABC';
    const count = byId('count');
    for (const value of ['0', '6', '4', '3']) {
      count.value = value;
      messages.push(`${value}: ${count.validity.rangeUnderflow} ${count.validity.rangeOverflow} ${count.validity.stepMismatch} ${count.validationMessage}`);
    }
    byId('agree').required = true;
    messages.push(byId('agree').validationMessage);
    byId('agree').required = false;
    code.setCustomValidity('Not this code');
    messages.push(code.validity.customError + ' ' + code.validationMessage + ' ' + code.checkValidity());
    code.setCustomValidity('');
    messages.push(byId('plain').willValidate + ' ' + byId('save').willValidate + ' ' + form.elements.off.willValidate);
    return messages.join(' | ');
  });
  check('submission', () => {
    const seen = [];
    const onInvalid = (event) => seen.push('invalid ' + event.target.name);
    form.addEventListener('invalid', onInvalid, true);
    const onSubmit = (event) => {
      event.preventDefault();
      seen.push(`submit ${event instanceof SubmitEvent} ${event.submitter && event.submitter.id} ${event.cancelable}`);
    };
    form.addEventListener('submit', onSubmit);
    byId('email').value = '';
    byId('save').click();
    byId('email').value = 'ada@b.c';
    byId('save').click();
    form.requestSubmit();
    form.requestSubmit(byId('save'));
    seen.push(errorName(() => form.requestSubmit(byId('plain'))));
    byId('plain').click();
    form.removeEventListener('invalid', onInvalid, true);
    form.removeEventListener('submit', onSubmit);
    return seen.join(', ');
  });
  check('FormData', () => {
    byId('agree').checked = true;
    const entries = [...new FormData(form, byId('save'))].map(([k, v]) => k + '=' + v);
    const data = new FormData();
    data.append('a', 1);
    data.append('a', 2);
    data.set('b', 'x');
    return entries.join('&') + ' | ' + data.getAll('a').join(',') + ' ' + data.get('b') + ' ' + data.has('c') +
      ' ' + [...data.keys()].join('');
  });
  check('labels', () => {
    const agree = byId('agree');
    agree.checked = false;
    const seen = [];
    agree.addEventListener('change', () => seen.push('change ' + agree.checked));
    agree.addEventListener('input', () => seen.push('input'));
    byId('agree-label').click();
    byId('agree-label').click();
    return seen.join(', ') + ' | ' + agree.labels.length + ' ' + byId('email').labels[0].textContent + ' ' +
      (document.querySelector('label[for=email]').control === byId('email'));
  });
  check('checkboxes and radio buttons', () => {
    const seen = [];
    const large = byId('large');
    large.click();
    seen.push(byId('small').checked, large.checked);
    const agree = byId('agree');
    agree.checked = false;
    agree.addEventListener('click', (event) => event.preventDefault(), { once: true });
    agree.click();
    seen.push(agree.checked);
    return seen.join(' ');
  });
  check('reset', () => {
    byId('code').value = 'QQQ';
    byId('agree').checked = true;
    byId('note').value = 'other';
    const seen = [];
    const onReset = () => seen.push('reset event');
    form.addEventListener('reset', onReset);
    byId('reset').click();
    form.removeEventListener('reset', onReset);
    return seen.concat([byId('code').value, byId('agree').checked, byId('note').value, byId('small').checked,
      byId('count').value]).join(' ');
  });
  check('selection', () => {
    const code = byId('code');
    code.value = 'abcdef';
    const seen = [code.selectionStart, code.selectionEnd];
    code.setSelectionRange(1, 3);
    seen.push(code.selectionStart, code.selectionEnd, code.selectionDirection);
    code.setSelectionRange(4, 2);
    seen.push(code.selectionStart, code.selectionEnd);
    code.select();
    seen.push(code.selectionStart, code.selectionEnd);
    const count = byId('count');
    seen.push(count.selectionStart, errorName(() => count.setSelectionRange(0, 1)));
    const note = byId('note');
    note.value = 'xyz';
    seen.push(note.selectionStart);
    return seen.join(' ');
  });

  // --- Network. ---
  check('fetch', async () => {
    const response = await fetch('data.json');
    const data = await response.json();
    const outcome = await fetch('http://127.0.0.1:1/').then(() => 'answered', (error) => error.name + ': ' + error.message);
    const aborted = await fetch('data.json', { signal: AbortSignal.abort() }).then(() => 'answered', (e) => e.name);
    const inline = await fetch('data:text/plain;base64,aGk%3D').then(async (r) => `${r.status} ${r.headers.get('content-type')} ${await r.text()}`);
    return [response.status, response.ok, response.headers.get('Content-Type').split(';')[0], data.items.length,
      response.bodyUsed, outcome, aborted, inline].join(' | ');
  });
  check('Blob and File', async () => {
    const blob = new Blob(['h\u00e9', new Uint8Array([33, 34]), new Blob(['!'])], { type: 'Text/Plain' });
    const file = new File(['abc'], 'a.txt', { type: 'text/plain', lastModified: 5 });
    const sliced = blob.slice(1, -1, 'x/y');
    return [blob.size, blob.type, await blob.text(), sliced.size, sliced.type, blob.slice(-2).size, blob.slice(4, 2).size,
      new Uint8Array(await blob.slice(3, 5).arrayBuffer()).join(','), String(blob), new Blob(['x'], { type: '\u00e9' }).type,
      new Blob().size, errorName(() => new Blob('ab')), errorName(() => new Blob([], { endings: 'odd' })),
      file.name, file.lastModified, file instanceof Blob, String(file), file.size, typeof new File([], 'n').lastModified,
      errorName(() => new File(['x']))].join(' | ');
  });
  check('FileReader', async () => {
    const file = new File(['abc'], 'a.txt', { type: 'text/plain' });
    const reader = new FileReader();
    const events = [];
    for (const type of ['loadstart', 'progress', 'load', 'loadend']) {
      reader.addEventListener(type, (event) => events.push(`${type}:${reader.readyState}:${event.loaded}/${event.total}`));
    }
    const done = () => new Promise((resolve) => {
      reader.onloadend = resolve;
    });
    reader.readAsDataURL(file);
    const busy = errorName(() => reader.readAsText(file));
    const sync = [reader.readyState, reader.result];
    await done();
    const results = [reader.result];
    reader.readAsText(new Blob([new Uint8Array([0xef, 0xbb, 0xbf, 0x68, 0xc3, 0xa9])]));
    await done();
    results.push(reader.result);
    reader.readAsArrayBuffer(file);
    await done();
    results.push(reader.result.byteLength);
    reader.readAsBinaryString(new Blob([new Uint8Array([0xff, 0x41])]));
    await done();
    results.push(escape(reader.result));
    reader.readAsDataURL(new Blob(['x']));
    await done();
    results.push(reader.result);
    const aborted = [];
    reader.onabort = () => aborted.push('abort');
    reader.onloadend = () => aborted.push('loadend');
    reader.readAsText(file);
    reader.abort();
    await nextTask();
    await nextTask();
    return [events.slice(0, 4).join(','), busy, sync.join(' '), results.join(' | '), aborted.join(','), reader.readyState,
      reader.result, errorName(() => reader.readAsText('x'))].join(' | ');
  });
  check('blob URLs', async () => {
    const blob = new Blob(['{"a":1}'], { type: 'application/json' });
    const url = URL.createObjectURL(blob);
    const shape = url.startsWith('blob:' + self.origin + '/') && /\/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(url);
    const response = await fetch(url);
    const seen = [shape, response.status, response.headers.get('content-type'), response.headers.get('content-length'),
      (await response.json()).a, (await (await fetch(url + '#frag')).blob()).type,
      await fetch(url, { method: 'POST', body: 'x' }).then(() => 'answered', (error) => error.name)];
    URL.revokeObjectURL(url);
    seen.push(await fetch(url).then(() => 'answered', (error) => error.name), errorName(() => URL.createObjectURL('x')));
    const form = new FormData();
    form.append('blob', blob);
    form.append('file', new File(['f'], 'f.txt'), 'renamed.txt');
    form.set('text', new Blob(['t']), 'named');
    seen.push(form.get('blob').name, form.get('blob') instanceof File, form.get('file').name, form.get('text').name,
      await new Response(blob).text(), (await new Response('abc', { headers: { 'content-type': 'text/x' } }).blob()).type);
    return seen.join(' | ');
  });
  check('XMLHttpRequest', async () => {
    const xhr = new XMLHttpRequest();
    const states = [];
    xhr.onreadystatechange = () => {
      if (states[states.length - 1] !== xhr.readyState) states.push(xhr.readyState);
    };
    await new Promise((resolve) => {
      xhr.onload = resolve;
      xhr.onerror = resolve;
      xhr.open('GET', 'data.json');
      xhr.send();
    });
    return [states.join(','), xhr.status, JSON.parse(xhr.responseText).name, xhr.response === xhr.responseText].join(' ');
  });
  check('Response, Headers, Request', async () => {
    const headers = new Headers({ 'X-One': '1' });
    headers.append('x-one', '2');
    const response = new Response('body', { status: 201, headers: { 'Content-Type': 'text/plain' } });
    const json = Response.json({ a: 1 });
    const request = new Request('data.json', { method: 'post', body: 'x' });
    return [headers.get('X-ONE'), response.status, response.ok, await response.text(), response.bodyUsed,
      (await json.json()).a, request.method, errorName(() => new Response('', { status: 100 })),
      errorName(() => new Request('a', { method: 'GET', body: 'x' }))].join(' ');
  });

  (async () => {
    const lines = [];
    for (const [name, run] of checks) {
      try {
        lines.push(`${name}: ${await run()}`);
      } catch (error) {
        lines.push(`${name}: threw ${error && error.name}: ${error && error.message}`);
      }
    }
    for (const line of lines) cef_execute_command(line);
    cef_execute_command('done');
  })();
})();
