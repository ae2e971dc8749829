// The window-free rule of the main window's layout (kestrel_layout.cpp).
#pragma once

// Below 250 points the address edit moves to a row of its own.
bool Is_narrow(double width);
