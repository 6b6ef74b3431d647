package com.vorn.test;

/** A bridge class whose constructor fails. */
public class ThrowingConstructor {
    public ThrowingConstructor() {
        throw new UnsupportedOperationException("no bridge on this device");
    }

    public void NSInit(String json) {}
}
