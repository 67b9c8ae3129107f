#pragma once
// The console's side of the control socket: taken at start-up, answered between keys in the
// menus (the main thread stays the only writer of the settings), given back at the end.
#include "control/ControlSocket.h"

// The program's socket. Defined in src/app/MoravelConsole.cpp.
extern ControlServer gl_controlServer;

// Opens the socket and hooks it into the menus' wait for keys; when it cannot be had, the
// status line says why mvconsole-ctl does not reach this console.
void StartControl();
// Answers what clients sent; a change is shown and saved at once, as a menu change is. True
// when the screen is to be drawn again.
bool AnswerControlRequests();
// Closes the socket and removes its file.
void StopControl();
