// Placeholder so that the library builds before its sources exist; delete when adding the first source file.
