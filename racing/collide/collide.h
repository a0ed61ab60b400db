// Contacts between bikes and the ground, the statues and each other.
#pragma once

struct Bike;

// Makes the bike's terrain contacts; the number made.
int collide_bike_terrain(Bike* b);
