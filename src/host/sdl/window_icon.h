// The game's icon on its window, drawn from the icon picture the build embeds.
#pragma once

struct SDL_Window;

namespace rebote {

// The icon picture's rows, one character a pixel: '.' transparent, '0' to '3' the graphics mode's colours.
extern const char* const WINDOW_ICON_ROWS[];
extern const int WINDOW_ICON_SIZE;

// Gives the window the icon; a window manager shows it in its title bar, task list and dock.
void set_window_icon(SDL_Window* window);

}  // namespace rebote
