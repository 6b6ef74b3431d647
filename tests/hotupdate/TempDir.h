#pragma once
// The hot-update tests' temporary folders ("vorn-hot-XXXXXX"), removed with everything in them.
#include "../support/TempDir.h"

class TempDir : public VornTest::TempDir {
 public:
  TempDir() : VornTest::TempDir("vorn-hot") {}
};
