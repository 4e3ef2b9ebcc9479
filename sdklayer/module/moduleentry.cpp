// Module entry points; see sdklayer/module.
