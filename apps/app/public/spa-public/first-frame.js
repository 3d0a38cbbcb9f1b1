// Shows the main window's list as it last stood at rest, drawn from the markup the application
// kept (app/firstFrame.ts), and starts the application's code once that has been painted: the list
// is on screen before the code is fetched, compiled and run, not after. It is a picture only (inert, hidden
// from assistive technology, in a shadow tree of its own so nothing that queries the document
// finds it); the application takes it away once its first screen has rendered. A classic script,
// placed right after the root element; the build puts the page's entry script and the preloads of
// its chunks in an inert template marked data-entry, which this starts.
(function () {
  'use strict';
  var KEY = 'quorvanel.first-frame';
  var HOST_ID = 'first-frame';
  // Should the application never render (a failed load), the page underneath shows after this.
  var LIMIT_MS = 10000;
  // A page that is not drawn (a hidden window) gets no frame: its code starts after this instead.
  var PAINT_WAIT_MS = 250;
  var PATHS = ['/app', '/app/', '/app/list'];
  var start = document.querySelector('template[data-entry]');
  var entry = start && start.content ? start.content.querySelector('link[data-entry]') : null;
  // Read as the document was served: style sheets the application adds later are not part of it.
  var build = buildOf(document);
  // What a quick user types into the picture's composer, for the application to take.
  var typed = { lines: [], draft: '' };
  var stopTyping = function () {};
  // What the application keeps is marked with the build; it takes what was typed once.
  Object.defineProperty(window, 'quorvFirstFrame', {
    value: Object.freeze({
      build: build,
      take: function () {
        stopTyping();
        var taken = typed;
        typed = { lines: [], draft: '' };
        return taken;
      },
    }),
  });

  if (showFrame()) {
    // A point of the start-up timeline that the start-up benchmark reads back.
    performance.mark('start:frame');
    afterPaint(startApplication);
  } else startApplication();

  function showFrame() {
    // A page served by the development server has its entry in place and its styles still to come.
    if (!entry || PATHS.indexOf(window.location.pathname) === -1) return false;
    var frame;
    try {
      frame = JSON.parse(window.localStorage.getItem(KEY) || 'null');
    } catch (e) {
      return false; // Unreadable storage or a damaged entry: start as without one.
    }
    if (!frame || typeof frame.html !== 'string') return false;
    // Markup kept by another build, or on another day (the list's day labels), is not shown.
    if (frame.build !== build || frame.day !== dayOf(new Date())) return false;
    var root = document.getElementById('root');
    if (!root || !document.body.attachShadow) return false;

    var host = document.createElement('div');
    host.id = HOST_ID;
    host.setAttribute('inert', '');
    host.setAttribute('aria-hidden', 'true');
    // Over the page, not in its flow: the document is as tall as the list it shows.
    host.style.cssText = 'position:absolute;top:0;left:0;right:0;z-index:2147483647';
    var shadow = host.attachShadow({ mode: 'open' });
    var sheets = document.querySelectorAll('link[rel="stylesheet"]');
    for (var i = 0; i < sheets.length; i++) {
      var link = document.createElement('link');
      link.rel = 'stylesheet';
      link.href = sheets[i].href;
      shadow.appendChild(link);
    }
    // Style rules keyed on the document's root element (theme, window chrome) match this one inside.
    var page = document.createElement('div');
    var html = document.documentElement;
    page.className = (frame.rootClass || '') + ' ' + html.className;
    page.style.cssText = (frame.rootStyle || '') + ';' + html.style.cssText;
    for (var a = 0; a < html.attributes.length; a++) {
      var name = html.attributes[a].name;
      if (name.indexOf('data-') === 0) page.setAttribute(name, html.attributes[a].value);
    }
    page.innerHTML = frame.html;
    shadow.appendChild(page);
    root.parentNode.insertBefore(host, root.nextSibling);
    keepTyping(host, page.querySelector('[data-composer] input'));
    setTimeout(function () {
      if (host.parentNode) host.parentNode.removeChild(host);
    }, LIMIT_MS);
    return true;
  }

  // The picture takes no input, but it looks ready for it: after a press on its composer (or the
  // list's "n", which goes there), the keys are kept, shown in it, and handed to the application,
  // which adds each line ended with Enter and leaves the rest in its own composer.
  function keepTyping(host, input) {
    if (!input) return;
    var asked = false;
    function live() {
      return !!host.parentNode;
    }
    function onPress(event) {
      if (!live()) return;
      var box = input.parentNode.getBoundingClientRect();
      asked =
        event.clientX >= box.left &&
        event.clientX <= box.right &&
        event.clientY >= box.top &&
        event.clientY <= box.bottom;
    }
    function onKey(event) {
      if (!live() || event.ctrlKey || event.metaKey || event.altKey || event.isComposing) return;
      if (!asked) {
        if (event.key !== 'n' && event.key !== 'N') return;
        asked = true;
      } else if (event.key === 'Enter') {
        var line = typed.draft.trim();
        if (line) typed.lines.push(line);
        typed.draft = '';
      } else if (event.key === 'Backspace') {
        typed.draft = Array.from(typed.draft).slice(0, -1).join('');
      } else if (Array.from(event.key).length === 1) {
        typed.draft += event.key;
      } else {
        return;
      }
      event.preventDefault();
      event.stopImmediatePropagation();
      input.setAttribute('value', typed.draft);
    }
    window.addEventListener('mousedown', onPress, true);
    window.addEventListener('keydown', onKey, true);
    stopTyping = function () {
      window.removeEventListener('mousedown', onPress, true);
      window.removeEventListener('keydown', onKey, true);
    };
  }

  function startApplication() {
    if (!entry || startApplication.done) return;
    startApplication.done = true;
    // The entry and its chunks fetched and compiled side by side, not each after the one importing it.
    document.head.appendChild(start.content.cloneNode(true));
    var script = document.createElement('script');
    script.type = 'module';
    script.crossOrigin = '';
    script.src = entry.getAttribute('href');
    document.head.appendChild(script);
  }

  function afterPaint(then) {
    // A frame's callbacks run before it is painted. WebKit begins the next frame only once the
    // window has taken the last one, so a task queued from the next frame's callbacks runs after
    // the picture has reached the window: the code's files, which the shell serves on the thread
    // that draws the window, do not hold it up.
    window.requestAnimationFrame(function () {
      window.requestAnimationFrame(function () {
        setTimeout(then, 0);
      });
    });
    setTimeout(then, PAINT_WAIT_MS);
  }

  // The entry script and style sheets, each named by its content.
  function buildOf(doc) {
    var parts = [];
    var script = doc.querySelector('script[type="module"][src]');
    parts.push(entry ? entry.getAttribute('href') : script ? script.getAttribute('src') : '');
    var links = doc.querySelectorAll('link[rel="stylesheet"]');
    for (var j = 0; j < links.length; j++) parts.push(links[j].getAttribute('href'));
    return parts.join(' ');
  }

  function dayOf(date) {
    return date.getFullYear() + '-' + (date.getMonth() + 1) + '-' + date.getDate();
  }
})();
