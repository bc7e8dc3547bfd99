// HOME pointing at a fresh scratch folder for one test, so that the documents
// folder and the product folder are the test's own.
#pragma once

#include "support/scratch_folder.h"
