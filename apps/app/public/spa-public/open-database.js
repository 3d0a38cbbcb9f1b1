// Opens the device database while the application's code is still being fetched and evaluated,
// so the storage process has it ready when the application opens its own connection. A classic
// script, loaded by index.html ahead of the application module.
(function () {
  'use strict';
  var NAME = 'quorvanel-offline';
  var request;
  try {
    request = window.indexedDB.open(NAME);
  } catch (e) {
    return; // No storage here: the application reports it when it opens the database itself.
  }
  request.onupgradeneeded = function () {
    // No database yet: creating it is the application's, with its own schema.
    request.transaction.abort();
  };
  request.onerror = function (event) {
    event.preventDefault();
  };
  request.onsuccess = function () {
    var db = request.result;
    // Never stands in the way of the application's upgrade, and lets go once the page has its own.
    db.onversionchange = function () {
      db.close();
    };
    setTimeout(function () {
      db.close();
    }, 10000);
  };
})();
