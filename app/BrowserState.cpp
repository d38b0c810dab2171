/*
 * Defines the process-wide browser globals declared in the header, with their start values.
 */
#include "app/BrowserState.h"

std::string RemoteHost;
std::string RemotePort;
std::string RemoteAETitle;
bool AbortRequested = false;
int RemoteTimeoutSeconds = 60;
std::string ChosenFolder;
