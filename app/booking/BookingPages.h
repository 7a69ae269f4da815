#pragma once

// Binds the home flow's booking openings to the booking pages: the type
// chooser, the cloud-meeting form for an edited booking, the room booking
// window and page, its confirmation step (new and edited room bookings), and
// the invitation page. The launch code calls it on the
// services it gives the home flow.

struct HomeServices;

void bindBookingPages(HomeServices& services);
