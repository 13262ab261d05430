// The sample container that ships in samples/, built by the fixture writer.
#pragma once

#include "d88writer.h"

fixture::Bytes SampleContainer();

// GUESS.BAS of the sample: a number guessing game in tokenized form, as SAVE "GUESS" writes it,
// with katakana in its strings and number constants of every kind.
fixture::Bytes SampleProgram();
