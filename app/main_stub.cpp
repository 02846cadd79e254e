namespace rozpakuj {}
