// What the fuzz targets do with one input, shared with the regression test that replays the saved
// inputs. Each aborts when the programs misbehave; the sanitizers catch the rest.
#pragma once

#include <cstddef>
#include <cstdint>

// Opens the input as a container and reads every image in it: selections, runs of sectors of
// size codes 0 to 3, single sectors and identification lists, at addresses and lengths taken from
// the input, each into a buffer of exactly the length asked for.
void FuzzReader(const std::uint8_t* data, std::size_t size);

// Loads every image of the input container and extracts its files into a fresh folder; aborts if
// anything appears outside that folder or if a file is larger than any chain can make it.
void FuzzExtract(const std::uint8_t* data, std::size_t size);

// Lists the input as an N88-BASIC program, plainly and as UTF-8; aborts if the listing is not
// bounded by a small multiple of the input or breaks the order of the line numbers.
void FuzzList(const std::uint8_t* data, std::size_t size);

// Tokenizes the input as program text, as PC-8801 characters and as UTF-8; aborts unless it is
// refused with the line named, or gives a program of at most 64 KiB that the lister lists whole,
// without damage or unknown tokens.
void FuzzTok(const std::uint8_t* data, std::size_t size);

// Reads the input as a whole container and every image of it as an N88-BASIC disk, checks it and
// reads every file, and puts a file on each N88 image; aborts unless the sizes, clusters and
// problems stay within what a disk can hold, and a put either is refused or stores the file
// changing nothing but the directory, the table and the file's sectors.
void FuzzDisk(const std::uint8_t* data, std::size_t size);

// Reads the input as an HFE file; aborts unless it is refused or gives an image whose tracks
// and sectors stay within what the file can hold, which written as a D88 image reads back the
// same, and which written as an HFE file again decodes to the same sectors.
void FuzzHfe(const std::uint8_t* data, std::size_t size);
