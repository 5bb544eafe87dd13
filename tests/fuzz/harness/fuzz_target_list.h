// Every fuzz target, one line each: its name and its function. The name is also the folder of
// its inputs (tests/fuzz/corpus, regressions and pending) and, as fuzz_<name>, its libFuzzer
// program. The harness includes this file; tests/CMakeLists.txt reads the names from it and
// writes them to fuzz_targets.txt in the build folder, which scripts/fuzz.sh runs. A new target
// is one more line here.
//
// No include guard: each includer defines PELMORA_FUZZ_TARGET(name, function) first.

// A VPK picture decoded into a frame the size of the input's.
PELMORA_FUZZ_TARGET(vpk_picture, FuzzVpkPicture)
// Two XVD picture chunks, the second copying from what the first built.
PELMORA_FUZZ_TARGET(xvd_picture, FuzzXvdPicture)
// ADPCM sound decoded and converted to the output rate.
PELMORA_FUZZ_TARGET(adpcm, FuzzAdpcm)
// The PCM sample converters.
PELMORA_FUZZ_TARGET(sample_convert, FuzzSampleConvert)
// An AVI file opened and every sample of every stream read.
PELMORA_FUZZ_TARGET(avi_file, FuzzAviFile)
// A settings record decoded, repaired and encoded again.
PELMORA_FUZZ_TARGET(settings, FuzzSettings)
// Any movie through the headless player: open, file information, playback with every frame
// presented at a depth and display mode from the input, sound converted.
PELMORA_FUZZ_TARGET(movie, FuzzMovie)
// One kind each on the same path, the signature written by the harness (for the SiV family a
// leading byte picks SiV, SjV or VPK); the FILM one also covers the sample table, the picture
// fix-up and the Cinepak decoder.
PELMORA_FUZZ_TARGET(movie_siv, FuzzMovieSiv)
PELMORA_FUZZ_TARGET(movie_xvd, FuzzMovieXvd)
PELMORA_FUZZ_TARGET(movie_film, FuzzMovieFilm)
PELMORA_FUZZ_TARGET(movie_avi, FuzzMovieAvi)
