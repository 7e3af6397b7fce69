// Shared test support: the place for fixtures and helpers that several test files use.
