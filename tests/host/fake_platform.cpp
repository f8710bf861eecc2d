// In-memory platform. (Being written.)
