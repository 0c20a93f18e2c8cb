// The seam: declared here, defined once per platform.
