// Installer script action: turns the EXTENSION_IDS property ("id1,id2", blanks around an ID
// allowed) into the install-host arguments "--extension-id id1 --extension-id id2", one option
// per ID, since the program takes one ID per option. Each ID is passed as one quoted argument,
// whatever it holds, so a value cannot add options of its own; install-host checks the IDs,
// and its failure rolls the installation back.

// The Windows command-line form of one argument: quoted, with backslashes doubled where they
// precede a quote, so the program's argument parser gives back exactly `text`.
function quoteArgument(text) {
  var out = '"';
  var backslashes = 0;
  for (var i = 0; i < text.length; i++) {
    var c = text.charAt(i);
    if (c == "\\") {
      backslashes++;
      continue;
    }
    if (c == '"') {
      out += new Array(2 * backslashes + 2).join("\\") + '"';
    } else {
      out += new Array(backslashes + 1).join("\\") + c;
    }
    backslashes = 0;
  }
  return out + new Array(2 * backslashes + 1).join("\\") + '"';
}

function splitExtensionIds() {
  var pieces = String(Session.Property("EXTENSION_IDS")).split(",");
  var args = [];
  for (var i = 0; i < pieces.length; i++) {
    var id = pieces[i].replace(/^\s+|\s+$/g, "");
    if (id.length > 0) args.push("--extension-id " + quoteArgument(id));
  }
  Session.Property("InstallHostArguments") = args.join(" ");
  return 1;  // success
}
