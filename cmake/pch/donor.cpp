// The only source of the precompiled-header donors (cmake/Pch.cmake): what they
// give is their precompiled header, not this object.
