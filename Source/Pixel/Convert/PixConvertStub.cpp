// Conversions live beside this file.
