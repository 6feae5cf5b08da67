// Project1 --walkthrough DIR: drives the window through the demonstration's cases by
// its real controls, saves a picture of the window after each step, records every
// message box, and reports the steps whose outcome differs from what is expected.
#pragma once

#include <QString>

class TForm1;

// Runs every step on the shown window; returns the number of failed steps.
int RunWalkthrough(TForm1& form, const QString& dir);
