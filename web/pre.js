// Runs before the game's main, in the browser build. The game files are
// preloaded under /zeppa; what the game writes (progress and options, the
// editor's level, the log) goes to /data, which is kept in the browser's
// IndexedDB: read back before main starts, copied out again after each
// durable write (the engine's file layer calls Module.zeppaPersist).
Module['arguments'] = ['--game-dir', '/zeppa', '--data-dir', '/data'].concat(
    Module['arguments'] || []);

Module['preRun'] = [].concat(Module['preRun'] || [], function () {
  FS.mkdir('/data');
  FS.mount(IDBFS, {}, '/data');
  addRunDependency('zeppa-data');
  FS.syncfs(true, function (e) {
    if (e) err("zeppa: the saved progress could not be read: " + e);
    removeRunDependency('zeppa-data');
  });
});

// One copy to IndexedDB runs at a time; writes during a copy are taken up by
// one more copy after it. zeppaSaves counts the copies finished, zeppaSaving
// is true while one is running or due (the tests wait for it to end before
// they reload the page).
Module['zeppaSaves'] = 0;
Module['zeppaSaving'] = false;
(function () {
  var again = false;
  function copy() {
    again = false;
    FS.syncfs(false, function (e) {
      if (e) err('zeppa: the progress could not be saved in the browser: ' + e);
      Module['zeppaSaves']++;
      if (again) copy(); else Module['zeppaSaving'] = false;
    });
  }
  Module['zeppaPersist'] = function () {
    if (Module['zeppaSaving']) { again = true; return; }
    Module['zeppaSaving'] = true;
    copy();
  };
})();
