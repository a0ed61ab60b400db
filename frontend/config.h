// The settings file "config" in the home folder: every setting, control
// binding and the server history as key=value lines.  Read once at start-up
// (before the command line), written once at shutdown.
#pragma once

struct KeyBindingItem;

void config_load();
// Writes the whole file beside the old one and puts it in place only when
// every byte was written; 1 when the file was written.
int config_save();
// Applies one "key=value" line (without its line feed); 1 when the key was
// known.  Lines without "=" and unknown keys change nothing.
int config_apply_line(const char* line);
// Parses a binding value: "(k)name", "name" or "(min,max)axis".  Always 1.
int config_parse_binding(KeyBindingItem* item, const char* text);
// The twenty control bindings in the order the file writes them, with their keys.
struct ConfigBinding {
    const char* key;
    int which;  // BINDING_* of the input bindings
};
extern const ConfigBinding config_bindings[20];
