#pragma once
#include <string>
#include <vector>

#include "ui/MenuItem.h"

int MENU_MainMenu(std::string title);
int MENU_DisplayMenu(std::vector<MenuItem>& items, const std::string& title, bool closeOnEnter);

// What the menus do between keys besides watching the audio devices (answering the control
// socket): true when it changed something the screen shows. Null: nothing.
void SetBetweenKeys(bool (*work)());
