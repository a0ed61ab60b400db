// Menu navigation: the key and mouse handling of every menu screen, the list
// chooser, the page lists, and the actions that start races, playback and
// points-series events and that join or leave the race server.  The frame
// loop and the event handling pass it the keys and the mouse.
#pragma once
#include "frontend/ui/widgets.h"

// The position of the selected item in the open screen's order (0 is the first).
extern int menu_selection;
// "--rotate-lineup": how far the gate choices turn after each New Race start.
extern int rotate_lineup;

enum { MENU_PAGE_ROWS = 20 };

// The list chooser (screen 2): the choice it sets, the screen it goes back
// to, its page and its rows (label null: an empty row).  Its title is
// chooser_title (settings items).
extern ChoiceItem* chooser_target;
extern int chooser_return_screen;
extern int chooser_page;
extern ButtonItem chooser_rows[MENU_PAGE_ROWS];

// Playback Race's page of demos (labels: the demos' short names).
extern int demo_page;
extern ButtonItem demo_rows[MENU_PAGE_ROWS];

// The Points Series list's page; its row texts are series_rows (the series
// loader fills page 0), the records here hold their rectangles.
extern int series_page;
extern ButtonItem series_row_items[MENU_PAGE_ROWS];
// The series the list chose (index into series_list), -1 before any.
extern int series_chosen;

// The Multiplayer screen's place in the server history (-1: none).
extern int server_history_cursor;

// Refill the demo rows and the series rows for a page (clamped to the
// lists' pages).
void menu_fill_demo_rows(int page);
void menu_fill_series_rows(int page);
// Opens the chooser on item with a title, at a page.
void menu_open_chooser(ChoiceItem* item, const char* title, int page);
// The chooser's last page for a list of count entries.
int menu_last_page(int count);

// The hit list of a screen: its items' rectangles in selection order, ended
// by a null (null for a screen without mouse selection).
const UiRect* const* menu_hit_list(int screen);
// The last item index of a screen (-1 for one without items).
int menu_last_index(int screen);

void menu_track_mouse();
void menu_handle_key(int code);
// Starts the chosen series' next event: 1, or 0 when none is left.
int menu_series_enter_event();
// The gates of a series event's start grid, for riders + 1 starters (the
// player among them): which order the grid fills in.
const int* menu_series_grid_order(int riders);
