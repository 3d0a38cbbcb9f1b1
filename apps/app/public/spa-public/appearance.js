// Applies the stored light/dark choice before the first paint and offers window.quorvTheme.
// A classic script, loaded by index.html ahead of the application module.
(function () {
  'use strict';
  var KEY = 'quorvanel.appearance';
  var VALUES = ['light', 'dark', 'system'];
  var query = window.matchMedia ? window.matchMedia('(prefers-color-scheme: dark)') : null;
  var bridge = window.quorvAppearance;
  var preference = 'system';

  function valid(value) {
    return VALUES.indexOf(value) !== -1;
  }

  try {
    var stored = window.localStorage.getItem(KEY);
    if (stored !== null) preference = stored;
  } catch (e) {
    // Storage may be unavailable (private mode, policy): keep "system".
  }
  if (!valid(preference)) preference = 'system';
  if (bridge && valid(bridge.initial)) preference = bridge.initial;
  else if (bridge) preference = 'system';

  var forced = !!window.quorvMiniFocus || window.location.pathname === '/app/focus';

  function apply() {
    var dark = forced || (preference === 'system' ? !!(query && query.matches) : preference === 'dark');
    var root = document.documentElement;
    root.classList.toggle('dark', dark);
    root.style.colorScheme = dark ? 'dark' : 'light';
    var meta = document.querySelector('meta[name="theme-color"]');
    if (meta) meta.setAttribute('content', dark ? '#151417' : '#ffffff');
    window.dispatchEvent(new Event('quorvanel:appearance'));
  }

  var theme = {
    get: function () {
      return preference;
    },
    force: function (on) {
      forced = !!on;
      apply();
    },
    set: function (value) {
      if (!valid(value)) return Promise.resolve();
      if (bridge) {
        return Promise.resolve(bridge.set(value)).then(function () {
          preference = value;
          apply();
        });
      }
      preference = value;
      apply();
      try {
        window.localStorage.setItem(KEY, value);
        return Promise.resolve();
      } catch (error) {
        return Promise.reject(error);
      }
    },
  };
  Object.defineProperty(window, 'quorvTheme', { value: Object.freeze(theme), enumerable: true });

  if (bridge && typeof bridge.onChange === 'function') {
    bridge.onChange(function (value) {
      preference = value;
      apply();
    });
  }

  window.addEventListener('storage', function (event) {
    if (bridge) return;
    if (event.key !== null && event.key !== KEY) return;
    preference = valid(event.newValue) ? event.newValue : 'system';
    apply();
  });

  if (query) {
    if (query.addEventListener) query.addEventListener('change', apply);
    else if (query.addListener) query.addListener(apply);
  }

  apply();
})();
