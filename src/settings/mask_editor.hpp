#pragma once
// The mask editor: the "Mask Settings" box that edits the nine include and nine exclude
// masks and switches each list on or off.

namespace settings {

// Runs the editor until Esc. The entries form one ring of 18: 1 to 9 the include masks,
// 10 to 18 the exclude masks; it starts on entry 10, the first exclude mask.
void MaskEditor();

}  // namespace settings
