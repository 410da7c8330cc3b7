// Intentionally empty: keeps a layer without sources linkable.
