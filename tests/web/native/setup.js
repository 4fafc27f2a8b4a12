// The page's side of the web back ends, as node runs the test binary: a settings journal
// the tests can read and refuse, and no canvas or sound.
Module["flipnookSettings"] = {
  persistent: true,
  refuse: false,
  records: [],
  write: function (changes) {
    if (this.refuse) return false;
    this.records.push(JSON.parse(changes));
    return true;
  },
};
Module["flipnookSettingsText"] = "{}";
// What a reload would load: the start's state with every record applied in order.
Module["flipnookReload"] = function () {
  var state = JSON.parse(Module["flipnookSettingsText"]);
  Module["flipnookSettings"].records.forEach(function (changes) {
    Object.keys(changes).forEach(function (k) {
      if (changes[k] === null) delete state[k];
      else state[k] = changes[k];
    });
  });
  Module["flipnookSettings"].records = [];
  Module["flipnookSettingsText"] = JSON.stringify(state);
};
