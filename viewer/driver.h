// The program: the start sequence and the main flow of the viewer.
#pragma once

// The whole program after the platform's start-up: the door comes up, the music player
// takes its settings, the browse loop runs, the program ends.
void viewer_program();
