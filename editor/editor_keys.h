// The editor's handler of one input event: tool strokes with the mouse
// buttons, panning, zoom, strength and tool keys, undo and saving.
#pragma once

// 1 when the editor consumed the event, 0 when main should handle it.
int editor_handle_input(int code, int pressed);
// Back to the state of the commit before the last one.
void editor_undo(void);
// Writes the track's billboards, gates, ground and statues with numbered
// backups; 1 when every file was written, 0 when any failed (the writers
// name it; a file that failed keeps its old version).
int editor_save(void);
