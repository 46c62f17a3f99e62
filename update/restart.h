#pragma once

// Set once an update has been installed; the main program restarts as its very last step.
void RequestRestart();
void RestartIfRequested();
